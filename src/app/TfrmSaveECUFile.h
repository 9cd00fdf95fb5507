#pragma once
// The Save ECU Data dialog: the vehicle, ECU and customer information of an ECU file. Here it
// holds every control and shows the form Read ECU hands it; the typing rules, Get Info From ...,
// the view switch and Save Data of an existing file come with the file information dialog.

#include <QDialog>
#include <array>
#include <map>

#include "sequences/EcuDataForm.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace quorix {

class TfrmSaveECUFile final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSaveECUFile(QWidget* parent = nullptr);

  // New-file mode for Read ECU: the form's values, the caption, "Continue" on the button, the
  // view switch disabled on Original Data, the focus on Brand.
  void PrepareNewFile(const EcuDataForm& form, const std::string& continueCaption);
  // The values typed (and the extracted ones) back into the form.
  void Collect(EcuDataForm& form) const;

  QLineEdit* Edit(std::size_t field) const;
  bool NewFileMode() const { return newFileMode_; }

private:
  QLineEdit* AddEdit(const char* name, std::size_t field);

  std::map<std::size_t, QLineEdit*> edits_;
  QPlainTextEdit* notes_ = nullptr;
  QCheckBox* modified_ = nullptr;
  QRadioButton* original_ = nullptr;
  QRadioButton* updated_ = nullptr;
  QPushButton* continue_ = nullptr;
  bool newFileMode_ = true;
};

}  // namespace quorix
