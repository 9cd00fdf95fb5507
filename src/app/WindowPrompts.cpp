/*
 * Answers the Prompts interface with modal Qt boxes and dialogs: messages, yes/no questions, file
 * dialogs built from a FileChoice, and the family and ECU data dialogs handed in through
 * SetDialogs. Each prompt that waits on the user holds a NormalCursor while it is open. SetBusy
 * counts nested busy requests against a single wait cursor. Paths pass between std::filesystem and
 * Qt as UTF-8 strings.
 */
#include "app/WindowPrompts.h"

#include <QApplication>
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
  // Both the list view and the tree view get the Files text, since only one of them is visible at
  // a time.
  const struct {
    const char* control;
    TextRef text;
  } kNames[] = {
      {"fileNameEdit", strings::FileName}, {"fileTypeCombo", strings::FilesOfType},
      {"lookInCombo", strings::LookIn},    {"listView", strings::Files},
      {"treeView", strings::Files},        {"sidebar", strings::Places},
  };
  // A control the dialog does not have is skipped.
  for (const auto& name : kNames)
    if (auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(name.control)))
      control->setAccessibleName(QString::fromStdString(texts.GetText(name.text)));
}

// A dialog or a message box shows the normal pointer, even while something keeps the hourglass
// (ON's exchange, a load): the user is asked something, nothing is waited for.
class NormalCursor {
public:
  // Pushes an arrow only over an existing override; with none, the arrow already shows and nothing
  // is pushed. The destructor pops just that one cursor, so the busy cursor returns when the
  // prompt closes.
  NormalCursor() : overridden_(QApplication::overrideCursor() != nullptr) {
    if (overridden_) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
  }
  ~NormalCursor() {
    if (overridden_) QApplication::restoreOverrideCursor();
  }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;

private:
  bool overridden_;
};

}  // namespace

// Pairs of parts become one filter each. "Flash files (*.bin;*.ktr)|*.bin;*.ktr|All files
// (*.*)|*.*" gives "Flash files (*.bin;*.ktr) (*.bin *.ktr);;All files (*.*) (*.*)". A trailing
// odd part is dropped, and an empty string gives no filter.
QString DialogFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1].trimmed();
    // Qt separates the patterns of one filter with blanks, not semicolons.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i].trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

void PrepareFileDialog(QFileDialog& dialog, const FileChoice& choice, bool save, const Texts& texts) {
  dialog.setDirectory(QString::fromStdString(PathToUtf8(choice.directory)));
  // Each filter's own text already names its patterns: the dialog adds them only to find the
  // files, it does not show them a second time.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(DialogFilters(choice.filter));
  if (save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The replace question is the command's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!choice.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(choice.defaultExtension));
    if (!choice.proposedName.empty()) dialog.selectFile(QString::fromStdString(choice.proposedName));
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only one file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  NameFileDialogControls(dialog, texts);
}

void WindowPrompts::ShowMessage(const std::string& text) {
  const NormalCursor normal;
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), QString::fromStdString(text), QMessageBox::Ok, owner_);
  box.exec();
}

void WindowPrompts::ShowFileError(const std::string& headline, const std::string& detail) {
  // A headline "Cannot open" with a detail "x.bin: denied" shows on two lines; an empty detail
  // shows the headline alone.
  ShowMessage(detail.empty() ? headline : headline + "\n" + detail);
}

void WindowPrompts::SetBusy(bool busy) {
  if (busy) {
    // Only the first of nested busy calls pushes the cursor. Two true calls then one false keep
    // the hourglass; the second false restores it. A false at zero is ignored, so the count never
    // goes below 0.
    if (busy_++ == 0) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else if (busy_ > 0 && --busy_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

bool WindowPrompts::AskYesNo(const std::string& text, const std::string& title) {
  const NormalCursor normal;
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  // Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::filesystem::path> WindowPrompts::ChooseSaveFile(const FileChoice& choice) {
  const NormalCursor normal;
  QFileDialog dialog(owner_);
  PrepareFileDialog(dialog, choice, true, texts_);
  // Cancel and an empty selection both give no path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathFromUtf8(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> WindowPrompts::ChooseOpenFile(const FileChoice& choice) {
  const NormalCursor normal;
  QFileDialog dialog(owner_);
  PrepareFileDialog(dialog, choice, false, texts_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathFromUtf8(dialog.selectedFiles().front().toStdString());
}

std::uint32_t WindowPrompts::ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) {
  // Without a family dialog, nobody is asked: the first item's number is used, or 0 for an empty
  // list.
  if (families_ == nullptr) return items.empty() ? 0 : items.front().number;
  families_->Prepare(items, warning);
  ShowModal(*families_);
  return families_->Selected();
}

void WindowPrompts::EditEcuData(EcuDataForm& form) {
  // Without the dialog the form is left as it came.
  if (ecuData_ == nullptr) return;
  ecuData_->PrepareNewFile(form, texts_.GetText(strings::Continue));
  ShowModal(*ecuData_);
  // The shown values go back into the form however the dialog was closed.
  ecuData_->Collect(form);
}

void WindowPrompts::ShowModal(QDialog& dialog) {
  const NormalCursor normal;
  // The result is dropped; callers read the dialog's own state.
  dialog.exec();
}

void WindowPrompts::OpenAddress(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace quorix
