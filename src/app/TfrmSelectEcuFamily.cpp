/*
 * Builds a fixed-size dialog with a read-only warning memo, a combo box of families and an Ok
 * button. Prepare fills the combo from FamilyChoice items and stores each item's number as that
 * entry's data. Selected reads that number back after the dialog closes.
 */
#include "app/TfrmSelectEcuFamily.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/WindowTranslation.h"

namespace quorix {

TfrmSelectEcuFamily::TfrmSelectEcuFamily(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSelectEcuFamily"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(460, 149);
  warning_ = new QPlainTextEdit(this);
  warning_->setObjectName(QStringLiteral("MemoWarning"));
  warning_->setReadOnly(true);
  warning_->setGeometry(19, 10, 422, 49);
  warning_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: rgb(255, 0, 0); font-weight: bold; }"));
  warning_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  families_ = new QComboBox(this);
  families_->setObjectName(QStringLiteral("ComboBoxFamilies"));
  families_->setGeometry(19, 70, 421, 26);
  auto* ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("ButtonOk"));
  ok->setGeometry(190, 108, 80, 28);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Runs after every child has its object name, because the designed texts are found by those
  // names.
  ApplyDesignedTexts(*this);
}

void TfrmSelectEcuFamily::Prepare(const std::vector<FamilyChoice>& items, const std::string& warning) {
  families_->clear();
  // The text is shown and the number rides along as user data, which Selected turns back with
  // toUInt.
  for (const FamilyChoice& item : items) families_->addItem(QString::fromStdString(item.text), item.number);
  if (families_->count() > 0) families_->setCurrentIndex(0);
  warning_->setPlainText(QString::fromStdString(warning));
}

std::uint32_t TfrmSelectEcuFamily::Selected() const {
  // An empty list leaves the index at -1, so the result is 0; a family numbered 0 cannot be told
  // apart from no selection.
  return families_->currentIndex() < 0 ? 0 : families_->currentData().toUInt();
}

}  // namespace quorix
