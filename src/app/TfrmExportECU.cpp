#include "app/TfrmExportECU.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include "app/TfrmSaveECUFile.h"
#include "app/WindowPrompts.h"
#include "app/WindowTranslation.h"
#include "ecufile/EcuRecords.h"
#include "platform/Utf8Path.h"
#include "sequences/EcuFileCommands.h"

namespace quorix {

TfrmExportECU::TfrmExportECU(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExportECU"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* grid = new QGridLayout(this);
  auto* infoLabel = new QLabel(this);
  infoLabel->setObjectName(QStringLiteral("LabelInfo"));
  info_ = new QPlainTextEdit(this);
  info_->setObjectName(QStringLiteral("MemoInfo"));
  info_->setReadOnly(true);
  info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The report's lines as the log shows lines: unwrapped, in the fixed font, the longest (the
  // version line, the checksum lines) in full.
  info_->setLineWrapMode(QPlainTextEdit::NoWrap);
  info_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  info_->setMinimumSize(
      QFontMetrics(info_->font()).horizontalAdvance(QString(76, QLatin1Char('0'))) + 24, 420);
  infoLabel->setBuddy(info_);
  auto* nameLabel = new QLabel(this);
  nameLabel->setObjectName(QStringLiteral("LabelFilename"));
  fileName_ = new QLineEdit(this);
  fileName_->setObjectName(QStringLiteral("EditFilename"));
  fileName_->setReadOnly(true);
  nameLabel->setBuddy(fileName_);
  auto* changeFile = new QPushButton(this);
  changeFile->setObjectName(QStringLiteral("ButtonChangeFile"));
  connect(changeFile, &QPushButton::clicked, this, &TfrmExportECU::ChangeFileClick);

  auto* exportBox = new QGroupBox(this);
  exportBox->setObjectName(QStringLiteral("GroupBoxExport"));
  auto* exportLayout = new QHBoxLayout(exportBox);
  const struct {
    const char* name;
    std::uint16_t type;
    QPushButton** button;
  } exports[] = {{"ButtonExportAM29BL", rtExternalFlash, &exportExt_},
                 {"ButtonExport555", rtInternalFlash, &exportInt_},
                 {"ButtonExportSerial", rtSerialEeprom, &exportSerial_}};
  for (const auto& item : exports) {
    auto* button = new QPushButton(exportBox);
    button->setObjectName(QString::fromLatin1(item.name));
    button->setEnabled(false);
    connect(button, &QPushButton::clicked, this, [this, type = item.type] { ExportClick(type); });
    exportLayout->addWidget(button);
    *item.button = button;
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
  changeData_ = changeData;
  connect(changeData, &QPushButton::clicked, this, &TfrmExportECU::ChangeFileDataClick);
  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("ButtonClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // The file on top, its report below at full width, and along the bottom what can be done
  // with it: no column of buttons that leaves an empty band beside the report.
  grid->addWidget(nameLabel, 0, 0, 1, 2);
  auto* fileRow = new QHBoxLayout();
  fileRow->addWidget(fileName_);
  fileRow->addWidget(changeFile);
  grid->addLayout(fileRow, 1, 0, 1, 2);
  grid->addWidget(infoLabel, 2, 0, 1, 2);
  grid->addWidget(info_, 3, 0, 1, 2);
  grid->addWidget(exportBox, 4, 0);
  auto* actions = new QVBoxLayout();
  actions->addStretch(1);
  actions->addWidget(changeData);
  actions->addWidget(close);
  grid->addLayout(actions, 4, 1);
  grid->setColumnStretch(0, 1);
  // A fixed-size dialog, its size given by its contents.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  // Files dropped from the desktop are taken for the dialog's whole life.
  setAcceptDrops(true);
  ApplyDesignedTexts(*this);
}

void TfrmExportECU::Attach(EcuFileCommands* commands, TfrmSaveECUFile* ecuData, WindowPrompts* prompts) {
  commands_ = commands;
  ecuData_ = ecuData;
  prompts_ = prompts;
}

bool TfrmExportECU::LoadEcuFileInfo(const std::filesystem::path& file) {
  if (commands_ == nullptr) return false;
  // The hourglass is the command's: around the loading, not over a dialog or a message.
  const bool loaded = commands_->LoadEcuFileInfo(file);
  Refresh();
  return loaded;
}

void TfrmExportECU::Refresh() {
  const FileInfo& info = commands_->Info();
  fileName_->setText(QString::fromStdString(PathToUtf8(commands_->FileName())));
  QStringList lines;
  for (const std::string& line : info.lines) lines << QString::fromStdString(line);
  info_->setPlainText(lines.join(QLatin1Char('\n')));
  info_->verticalScrollBar()->setValue(0);
  info_->moveCursor(QTextCursor::Start);
  if (info.loaded) {
    exportExt_->setText(QString::fromStdString(info.externalFlashCaption));
    exportInt_->setText(QString::fromStdString(info.internalFlashCaption));
  }
  exportExt_->setEnabled(info.exportExternalFlash);
  exportInt_->setEnabled(info.exportInternalFlash);
  exportSerial_->setEnabled(info.exportSerialEeprom);
  changeData_->setEnabled(info.loaded);
  SetEncryptionIndicator(info.encryptionIndicator);
}

QStringList TfrmExportECU::ReportLines() const {
  const QString text = info_->toPlainText();
  if (text.isEmpty() && commands_ != nullptr && commands_->Info().lines.empty()) return {};
  return text.split(QLatin1Char('\n'));
}

void TfrmExportECU::ExportClick(std::uint16_t type) {
  if (commands_ == nullptr) return;
  commands_->Export(type);
}

void TfrmExportECU::ChangeFileClick() {
  if (commands_ == nullptr) return;
  commands_->ChangeFile();
  Refresh();
}

void TfrmExportECU::ChangeFileDataClick() {
  if (commands_ == nullptr || ecuData_ == nullptr || prompts_ == nullptr) return;
  const auto form = commands_->ChangeFileDataForm(ecuData_->Modified());
  if (!form) return;
  ecuData_->PrepareChange(*form, commands_->Text().GetText(strings::SaveData));
  prompts_->ShowModal(*ecuData_);
  // Save Data has loaded the rewritten file again.
  Refresh();
}

void TfrmExportECU::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmExportECU::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmExportECU::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : event->mimeData()->urls())
    files.push_back(url.isLocalFile() ? PathFromUtf8(url.toLocalFile().toStdString()) : std::filesystem::path());
  event->acceptProposedAction();
  if (commands_ == nullptr) return;
  commands_->Drop(files);
  Refresh();
}

void TfrmExportECU::SetEncryptionIndicator(bool shown) { encryption_->setVisible(shown); }

bool TfrmExportECU::EncryptionIndicatorShown() const { return !encryption_->isHidden(); }

}  // namespace quorix
