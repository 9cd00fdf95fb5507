#pragma once
// The window program's prompts: message boxes, file dialogs, the family chooser and the Save ECU
// Data dialog, shown modally on the main thread. GUI tests derive from it to script the answers.

#include <QString>

#include "languages/Texts.h"
#include "sequences/Prompts.h"

class QDialog;
class QFileDialog;
class QWidget;

namespace quorix {

class TfrmSaveECUFile;
class TfrmSelectEcuFamily;

// "Flash files (*.bin;*.ktr)|*.bin;*.ktr|All files (*.*)|*.*" as a file dialog's name filters.
QString DialogFilters(const std::string& filter);

// A file dialog as the prompts show it: in the choice's folder, with its filters (each shown as
// its own text, "Flash files (*.bin;*.ktr)", the patterns not repeated after it), the proposed
// name and the default extension of a save dialog, and names a screen reader says.
void PrepareFileDialog(QFileDialog& dialog, const FileChoice& choice, bool save, const Texts& texts);
class WindowPrompts : public Prompts {
public:
  WindowPrompts(const Texts& texts, QWidget* owner = nullptr) : texts_(texts), owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetDialogs(TfrmSelectEcuFamily* families, TfrmSaveECUFile* ecuData) {
    families_ = families;
    ecuData_ = ecuData;
  }

  void ShowMessage(const std::string& text) override;
  // One box: the error line, then the file and the reason.
  void ShowFileError(const std::string& headline, const std::string& detail) override;
  // The hourglass (an override cursor) while at least one caller is busy.
  void SetBusy(bool busy) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) override;
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) override;
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) override;
  void EditEcuData(EcuDataForm& form) override;

  // A window's own modal dialog (About, the export dialog).
  virtual void ShowModal(QDialog& dialog);
  // The shell opens an address in the default browser.
  virtual void OpenAddress(const std::string& address);

protected:
  // The two dialogs as the prompts show them, for tests that answer them themselves.
  TfrmSelectEcuFamily* FamilyDialog() const { return families_; }
  TfrmSaveECUFile* EcuDataDialog() const { return ecuData_; }
  const Texts& texts_;

private:
  QWidget* owner_;
  int busy_ = 0;
  TfrmSelectEcuFamily* families_ = nullptr;
  TfrmSaveECUFile* ecuData_ = nullptr;
};

}  // namespace quorix
