#pragma once
// The family selection dialog of an unknown ECU: a red warning, the families of the same
// microcontroller and Ok. Closing it by its close box counts as Ok, so it always ends with the
// selection.

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QPlainTextEdit;

namespace quorix {

class TfrmSelectEcuFamily final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSelectEcuFamily(QWidget* parent = nullptr);
  // The list and the warning; the first item selected.
  void Prepare(const std::vector<std::string>& items, const std::string& warning);
  std::string Selected() const;

  QComboBox* Families() const { return families_; }
  QPlainTextEdit* Warning() const { return warning_; }

  void reject() override { accept(); }

private:
  QPlainTextEdit* warning_;
  QComboBox* families_;
};

}  // namespace quorix
