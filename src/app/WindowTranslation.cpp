/*
 * Sets the texts of a window's components from two sources: the designed English texts listed by
 * FormTexts, and the current language file through Texts::Lookup. Both find components by object
 * name, with the window's objectName as the section. Both go through SetText, which picks the
 * setter by the component's exact kind. BuildLanguageMenu fills a menu with one exclusive,
 * checkable action per available language.
 */
#include "app/WindowTranslation.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

#include "app/WrappingCheckBox.h"
#include "languages/FormTexts.h"

namespace quorix {

namespace {

// The size is passed because a string_view need not end in a null character.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <class Kind>
bool IsExactly(const QObject* object) {
  // A subclass with its own Q_OBJECT does not match its base; one declared without Q_OBJECT shares
  // the base's meta-object and counts as that base.
  return object->metaObject() == &Kind::staticMetaObject;
}

// Our wrapping check box stands for the plain check box of the original window.
template <>
bool IsExactly<QCheckBox>(const QObject* object) {
  return object->metaObject() == &QCheckBox::staticMetaObject ||
         object->metaObject() == &WrappingCheckBox::staticMetaObject;
}

// A page of a tab control: its tab's text is its caption.
QTabWidget* TabOf(QWidget* page) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
  // grandparent.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  if (stack == nullptr) return nullptr;
  return qobject_cast<QTabWidget*>(stack->parentWidget());
}

// Sets one property of one component; false for a kind that has no such text.
bool SetText(QObject* component, std::string_view property, const QString& text) {
  // Any widget can take an accessible name.
  if (property == "AccessibleName") {
    auto* widget = qobject_cast<QWidget*>(component);
    if (widget == nullptr) return false;
    widget->setAccessibleName(text);
    return true;
  }
  if (property == "Hint") {
    // Only check boxes take a hint; every other kind reports false.
    if (!IsExactly<QCheckBox>(component)) return false;
    static_cast<QWidget*>(component)->setToolTip(text);
    return true;
  }
  // Caption, by the component's exact kind.
  if (IsExactly<QAction>(component)) {
    static_cast<QAction*>(component)->setText(text);
  } else if (IsExactly<QMenu>(component)) {
    static_cast<QMenu*>(component)->setTitle(text);
  } else if (IsExactly<QPushButton>(component)) {
    static_cast<QPushButton*>(component)->setText(text);
  } else if (IsExactly<QCheckBox>(component)) {
    static_cast<QCheckBox*>(component)->setText(text);
  } else if (IsExactly<QRadioButton>(component)) {
    static_cast<QRadioButton*>(component)->setText(text);
  } else if (IsExactly<QLabel>(component)) {
    static_cast<QLabel*>(component)->setText(text);
  } else if (IsExactly<QGroupBox>(component)) {
    static_cast<QGroupBox*>(component)->setTitle(text);
  } else if (auto* page = qobject_cast<QWidget*>(component); page != nullptr && IsExactly<QWidget>(page)) {
    QTabWidget* tabs = TabOf(page);
    if (tabs == nullptr) return false;
    tabs->setTabText(tabs->indexOf(page), text);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ApplyDesignedTexts(QWidget& form) {
  const std::string name = form.objectName().toStdString();
  for (const FormText& text : FormTexts()) {
    if (text.form != name) continue;
    // An entry naming the form itself carries the window caption.
    if (text.component == text.form) {
      form.setWindowTitle(FromUtf8(text.english));
      continue;
    }
    QObject* component = form.findChild<QObject*>(FromUtf8(text.component));
    // A component this window lacks is skipped, and a kind without that text is ignored.
    if (component != nullptr) SetText(component, text.property, FromUtf8(text.english));
  }
}

void TranslateForm(QWidget& form, const Texts& texts) {
  // With no file for the current language, nothing changes and the designed English texts stay.
  if (!std::filesystem::exists(texts.LanguageFile(texts.Language()))) return;
  const std::string section = form.objectName().toStdString();
  // For a window named frmSaveECUFile the key is "frmSaveECUFile.Caption" in section
  // "frmSaveECUFile".
  if (auto caption = texts.Lookup(section, section + ".Caption")) form.setWindowTitle(QString::fromStdString(*caption));
  for (QObject* component : form.findChildren<QObject*>()) {
    const std::string name = component->objectName().toStdString();
    // A component without an object name has no key.
    if (name.empty()) continue;
    // Each missing key leaves that one text as it was.
    for (const char* property : {"Hint", "Caption", "AccessibleName"})
      if (auto text = texts.Lookup(section, name + "." + property)) SetText(component, property, QString::fromStdString(*text));
  }
}

QList<QAction*> BuildLanguageMenu(QMenu& menu, const Texts& texts) {
  menu.clear();
  auto* group = new QActionGroup(&menu);
  group->setExclusive(true);
  QList<QAction*> items;
  for (const LanguageEntry& language : texts.AvailableLanguages()) {
    QAction* item = menu.addAction(QString::fromStdString(language.name));
    // Language number 2 gives the name "Language2".
    item->setObjectName(QStringLiteral("Language%1").arg(language.number));
    item->setCheckable(true);
    item->setData(language.number);
    // Only the current language is ticked; the exclusive group keeps a single tick when the user
    // picks another.
    item->setChecked(language.number == texts.Language());
    group->addAction(item);
    items.append(item);
  }
  return items;
}

}  // namespace quorix
