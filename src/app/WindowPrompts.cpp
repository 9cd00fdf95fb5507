#include "app/WindowPrompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

#include "app/TfrmSaveECUFile.h"
#include "app/TfrmSelectEcuFamily.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

QString ApplicationTitle() { return QStringLiteral("Velmara Quorix"); }

// Qt's own file dialog (used where the desktop offers none) names its controls only by their
// object names, which a screen reader does not see: give the ones a user works with a name.
void NameFileDialogControls(QFileDialog& dialog, const Texts& texts) {
  const struct {
    const char* control;
    TextRef text;
  } kNames[] = {
      {"fileNameEdit", strings::FileName}, {"fileTypeCombo", strings::FilesOfType},
      {"lookInCombo", strings::LookIn},    {"listView", strings::Files},
      {"treeView", strings::Files},        {"sidebar", strings::Places},
  };
  for (const auto& name : kNames)
    if (auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(name.control)))
      control->setAccessibleName(QString::fromStdString(texts.GetText(name.text)));
}

}  // namespace

QString DialogFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i].trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

void WindowPrompts::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), QString::fromStdString(text), QMessageBox::Ok, owner_);
  box.exec();
}

bool WindowPrompts::AskYesNo(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::filesystem::path> WindowPrompts::ChooseSaveFile(const FileChoice& choice) {
  QFileDialog dialog(owner_, QString(), QString::fromStdString(PathToUtf8(choice.directory)),
                     DialogFilters(choice.filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The replace question is the command's own.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!choice.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(choice.defaultExtension));
  if (!choice.proposedName.empty()) dialog.selectFile(QString::fromStdString(choice.proposedName));
  NameFileDialogControls(dialog, texts_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathFromUtf8(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> WindowPrompts::ChooseOpenFile(const FileChoice& choice) {
  QFileDialog dialog(owner_, QString(), QString::fromStdString(PathToUtf8(choice.directory)),
                     DialogFilters(choice.filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  NameFileDialogControls(dialog, texts_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathFromUtf8(dialog.selectedFiles().front().toStdString());
}

std::string WindowPrompts::ChooseFamily(const std::vector<std::string>& items, const std::string& warning) {
  if (families_ == nullptr) return items.empty() ? std::string() : items.front();
  families_->Prepare(items, warning);
  ShowModal(*families_);
  return families_->Selected();
}

void WindowPrompts::EditEcuData(EcuDataForm& form) {
  if (ecuData_ == nullptr) return;
  ecuData_->PrepareNewFile(form, texts_.GetText(strings::Continue));
  ShowModal(*ecuData_);
  ecuData_->Collect(form);
}

void WindowPrompts::ShowModal(QDialog& dialog) { dialog.exec(); }

void WindowPrompts::OpenAddress(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace quorix
