#pragma once
// The family selection dialog of an unknown ECU: a red warning, the families of the same
// microcontroller and Ok. Closing it by its close box counts as Ok, so it always ends with the
// selection.

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "sequences/FamilyTexts.h"

class QComboBox;
class QPlainTextEdit;

namespace quorix {

class TfrmSelectEcuFamily final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSelectEcuFamily(QWidget* parent = nullptr);
  // The list and the warning; the first item selected.
  void Prepare(const std::vector<FamilyChoice>& items, const std::string& warning);
  // The number of the family selected; 0 for none.
  std::uint32_t Selected() const;

  QComboBox* Families() const { return families_; }
  QPlainTextEdit* Warning() const { return warning_; }

  void reject() override { accept(); }

private:
  QPlainTextEdit* warning_;
  QComboBox* families_;
};

}  // namespace quorix
