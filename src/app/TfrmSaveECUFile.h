#pragma once
// The Save ECU Data dialog: the vehicle, ECU and customer information of an ECU file. Read ECU
// opens it in new-file mode and writes the file itself when it closes; Change File Data of the
// file information dialog opens it on an existing file, whose information record Save Data
// rewrites. The dialog is thin: its rules and commands are EcuDataForm's and EcuFileCommands'.

#include <QDialog>
#include <map>

#include "sequences/EcuDataForm.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace quorix {

class EcuFileCommands;
class WindowPrompts;

class TfrmSaveECUFile final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSaveECUFile(QWidget* parent = nullptr);
  // Get Info From ..., the view switch and Save Data work through these.
  void Attach(EcuFileCommands* commands, WindowPrompts* prompts);

  // New-file mode for Read ECU: the form's values, the caption, "Continue" on the button, the
  // view switch disabled on Original Data, the focus on Brand.
  void PrepareNewFile(const EcuDataForm& form, const std::string& continueCaption);
  // Change File Data: the file's values, "Save Data" on the button, the view switch enabled on
  // Original Data (checked while still in new-file mode, so it fires nothing), then new-file
  // mode left and the focus on Brand.
  void PrepareChange(const EcuDataForm& form, const std::string& saveCaption);
  // The values as shown (typed and extracted) back into `form`.
  void Collect(EcuDataForm& form) const;
  EcuDataForm Form() const;
  bool Modified() const;

  QLineEdit* Edit(std::size_t field) const;
  bool NewFileMode() const { return newFileMode_; }

private:
  QLineEdit* AddEdit(const char* name, std::size_t field);
  void Show(const EcuDataForm& form);
  void GetInfoClick();
  void UpdatedDataClick();
  void OriginalDataClick();
  void ContinueClick();

  EcuFileCommands* commands_ = nullptr;
  WindowPrompts* prompts_ = nullptr;
  EcuDataForm form_;  // what has no control: caption, file number, family number
  std::map<std::size_t, QLineEdit*> edits_;
  QPlainTextEdit* notes_ = nullptr;
  QCheckBox* modified_ = nullptr;
  QRadioButton* original_ = nullptr;
  QRadioButton* updated_ = nullptr;
  QPushButton* continue_ = nullptr;
  bool newFileMode_ = true;
  bool showing_ = false;  // Show puts the form's values in: no rule applies to them
};

}  // namespace quorix
