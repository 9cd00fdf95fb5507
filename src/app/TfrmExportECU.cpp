#include "app/TfrmExportECU.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/WindowTranslation.h"

namespace quorix {

TfrmExportECU::TfrmExportECU(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExportECU"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(620, 460);
  auto* grid = new QGridLayout(this);
  auto* infoLabel = new QLabel(this);
  infoLabel->setObjectName(QStringLiteral("LabelInfo"));
  info_ = new QPlainTextEdit(this);
  info_->setObjectName(QStringLiteral("MemoInfo"));
  info_->setReadOnly(true);
  info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  infoLabel->setBuddy(info_);
  auto* nameLabel = new QLabel(this);
  nameLabel->setObjectName(QStringLiteral("LabelFilename"));
  fileName_ = new QLineEdit(this);
  fileName_->setObjectName(QStringLiteral("EditFilename"));
  fileName_->setReadOnly(true);
  nameLabel->setBuddy(fileName_);
  auto* changeFile = new QPushButton(this);
  changeFile->setObjectName(QStringLiteral("ButtonChangeFile"));

  auto* exportBox = new QGroupBox(this);
  exportBox->setObjectName(QStringLiteral("GroupBoxExport"));
  auto* exportLayout = new QVBoxLayout(exportBox);
  for (const char* name : {"ButtonExportAM29BL", "ButtonExport555", "ButtonExportSerial"}) {
    auto* button = new QPushButton(exportBox);
    button->setObjectName(QString::fromLatin1(name));
    button->setEnabled(false);
    exportLayout->addWidget(button);
  }
  encryption_ = new QLabel(exportBox);
  encryption_->setObjectName(QStringLiteral("LabelEncryption"));
  encryption_->setAlignment(Qt::AlignCenter);
  encryption_->setStyleSheet(QStringLiteral(
      "QLabel { color: white; background: rgb(220, 0, 0); border-radius: 6px; padding: 3px; font-weight: bold; }"));
  encryption_->setVisible(false);
  exportLayout->addWidget(encryption_);
  auto* changeData = new QPushButton(this);
  changeData->setObjectName(QStringLiteral("SaveEcuData"));
  changeData->setEnabled(false);
  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("ButtonClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  grid->addWidget(infoLabel, 0, 0);
  grid->addWidget(info_, 1, 0, 5, 1);
  grid->addWidget(exportBox, 1, 1);
  grid->addWidget(changeData, 2, 1);
  grid->setRowStretch(3, 1);
  grid->addWidget(close, 4, 1);
  grid->addWidget(nameLabel, 6, 0);
  auto* fileRow = new QHBoxLayout();
  fileRow->addWidget(fileName_);
  fileRow->addWidget(changeFile);
  grid->addLayout(fileRow, 7, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  ApplyDesignedTexts(*this);
}

void TfrmExportECU::SetEncryptionIndicator(bool shown) { encryption_->setVisible(shown); }

bool TfrmExportECU::EncryptionIndicatorShown() const { return !encryption_->isHidden(); }

}  // namespace quorix
