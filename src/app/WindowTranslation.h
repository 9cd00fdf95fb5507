#pragma once
// The window side of the localised texts: the designed texts of a window, TranslateForm, and
// the Languages menu.

#include <QList>

#include "languages/Texts.h"

class QMenu;
class QWidget;
class QAction;

namespace quorix {

// Sets every designed caption, hint and accessible name of `form` (languages/FormTexts.h); the
// window's objectName is its section name.
void ApplyDesignedTexts(QWidget& form);

// Applies the current language file to one window: its caption, then each component in the
// window's order, by its exact kind (menu item, tab page, label, group box, button, radio
// button: Caption; check box: Hint, then Caption), plus the accessible names. A key that is
// missing leaves the text as it is; edits, memos, combo boxes, gauges, track bars, shapes and
// pictures keep theirs.
void TranslateForm(QWidget& form, const Texts& texts);

// Fills `menu` with one checkable item per language file (Lang1, Lang2, ... up to the first
// gap), the item's data being its number; ticks the current one. Returns the items.
QList<QAction*> BuildLanguageMenu(QMenu& menu, const Texts& texts);

}  // namespace quorix
