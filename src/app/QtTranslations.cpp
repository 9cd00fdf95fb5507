#include "app/QtTranslations.h"

#include <QAction>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTranslator>
#include <memory>

namespace quorix {

namespace {

// The translator this program installed, replaced at each language change.
std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// The text an item had before a letter was added to it.
constexpr const char* kPlainText = "quorixPlainText";
constexpr const char* kMarkedText = "quorixMarkedText";

void Mark(QAction& action, QSet<QChar>& used) {
  // The text as the language file (or the design) gave it, without the letter added last time.
  QString plain = action.text();
  if (action.property(kMarkedText).toString() == plain && action.property(kPlainText).isValid())
    plain = action.property(kPlainText).toString();
  else
    plain.replace(QLatin1Char('&'), QStringLiteral("&&"));
  QString marked = plain;
  for (qsizetype i = 0; i < plain.size(); ++i) {
    const QChar c = plain[i].toLower();
    if (c == QLatin1Char('&')) {
      ++i;  // "&&", a literal ampersand
      continue;
    }
    if (!c.isLetterOrNumber() || used.contains(c)) continue;
    used.insert(c);
    marked = plain.left(i) + QLatin1Char('&') + plain.mid(i);
    break;
  }
  // No free letter ("?"): the first character serves.
  if (marked == plain && !plain.isEmpty() && plain.front() != QLatin1Char('&')) marked = QLatin1Char('&') + plain;
  action.setProperty(kPlainText, plain);
  action.setProperty(kMarkedText, marked);
  action.setText(marked);
}

void MarkAll(const QList<QAction*>& actions) {
  QSet<QChar> used;
  for (QAction* action : actions) {
    if (action->isSeparator() || action->text().isEmpty()) continue;
    Mark(*action, used);
  }
  for (QAction* action : actions)
    if (QMenu* menu = action->menu()) MarkAll(menu->actions());
}

}  // namespace

QString LanguageLocale(const Texts& texts) {
  const auto locale = texts.Lookup("FileInfos", "Locale");
  return locale ? QString::fromStdString(*locale).trimmed() : QString();
}

bool LoadQtTranslations(const Texts& texts) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString locale = LanguageLocale(texts);
  if (locale.isEmpty()) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

void AddMenuMnemonics(QMenuBar& bar) { MarkAll(bar.actions()); }

}  // namespace quorix
