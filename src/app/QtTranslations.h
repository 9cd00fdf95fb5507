#pragma once
// Qt's own texts (the file dialogs, the standard buttons of message boxes) in the language the
// program's texts are in: the language file names its locale ([FileInfos] Locale=it), and Qt's
// translation of that locale is loaded the usual way, from Qt's translations folder.

#include <QString>

#include "languages/Texts.h"

class QMenuBar;

namespace quorix {

// The locale of the current language file ("it"); empty for none (Qt's English then).
QString LanguageLocale(const Texts& texts);

// Replaces the Qt translation installed before by the one of the current language, if Qt has
// it. True when one is installed now.
bool LoadQtTranslations(const Texts& texts);

// Gives every menu of the bar and every item of its menus a keyboard letter (Alt+F opens
// File): the first letter of its text that no neighbour has taken. The texts stay as they are
// otherwise.
void AddMenuMnemonics(QMenuBar& bar);

}  // namespace quorix
