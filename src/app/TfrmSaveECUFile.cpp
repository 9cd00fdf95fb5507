#include "app/TfrmSaveECUFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/WindowTranslation.h"

namespace quorix {

namespace {

struct Row {
  const char* label;
  const char* edit;
  std::size_t field;
  bool readOnly;  // always read-only and bold
};

void SetExtracted(QLineEdit& edit, bool extracted) {
  edit.setReadOnly(extracted);
  QFont font = edit.font();
  font.setBold(extracted);
  edit.setFont(font);
}

}  // namespace

TfrmSaveECUFile::TfrmSaveECUFile(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSaveECUFile"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* grid = new QGridLayout(this);

  const auto group = [&](const char* name, std::initializer_list<Row> rows, int column) {
    auto* box = new QGroupBox(this);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QGridLayout(box);
    int line = 0;
    for (const Row& row : rows) {
      auto* label = new QLabel(box);
      label->setObjectName(QString::fromLatin1(row.label));
      QLineEdit* edit = AddEdit(row.edit, row.field);
      edit->setParent(box);
      label->setBuddy(edit);
      if (row.readOnly) SetExtracted(*edit, true);
      layout->addWidget(label, line, 0);
      layout->addWidget(edit, line, 1);
      ++line;
    }
    grid->addWidget(box, 0, column);
  };
  group("GroupBoxVehicle",
        {{"LabelMarca", "EditMarca", info::Brand, false},
         {"LabelModello", "EditModello", info::Model, false},
         {"LabelVersione", "EditVersione", info::Version, false},
         {"LabelTarga", "EditTarga", info::LicensePlate, false},
         {"LabelTelaio", "EditTelaio", info::ChassisNumber, false},
         {"LabelImpianto", "EditImpianto", info::SystemType, false},
         {"LabelMotore", "EditMotore", info::EngineType, false}},
        0);
  group("GroupBoxEcu",
        {{"LabelEcu", "EditEcu", info::FamilyName, true},
         {"LabelHW", "EditHW", info::EcuHw, false},
         {"LabelSW", "EditSW", info::EcuSw, false},
         {"LabelUPGSW", "EditUPGSW", info::EcuUpgSw, false},
         {"LabelRicambio", "EditRicambio", info::SparePart, false},
         {"LabelMicrocontroller", "eMicrocontroller", info::Microcontroller, true},
         {"LabelExternalFlash", "eExternalFlash", info::ExternalFlash, true}},
        1);
  group("GroupBoxCustomer",
        {{"LabelNome", "EditNome", info::CustomerName, false},
         {"LabelCognome", "EditCognome", info::CustomerSurname, false},
         {"LabelDate", "EditDate", info::Date, true},
         {"LabelTime", "EditTime", info::Time, true}},
        2);

  auto* notesBox = new QWidget(this);
  auto* notesLayout = new QVBoxLayout(notesBox);
  notesLayout->setContentsMargins(0, 0, 0, 0);
  auto* notesLabel = new QLabel(notesBox);
  notesLabel->setObjectName(QStringLiteral("LabelNote"));
  notes_ = new QPlainTextEdit(notesBox);
  notes_->setObjectName(QStringLiteral("MemoNote"));
  notesLabel->setBuddy(notes_);
  notesLayout->addWidget(notesLabel);
  notesLayout->addWidget(notes_);
  grid->addWidget(notesBox, 1, 0, 1, 2);

  auto* bottom = new QWidget(this);
  auto* bottomLayout = new QVBoxLayout(bottom);
  modified_ = new QCheckBox(bottom);
  modified_->setObjectName(QStringLiteral("chkModified"));
  auto* getInfo = new QPushButton(bottom);
  getInfo->setObjectName(QStringLiteral("ButtonGetInfo"));
  auto* view = new QGroupBox(bottom);
  view->setObjectName(QStringLiteral("GroupBoxView"));
  auto* viewLayout = new QVBoxLayout(view);
  original_ = new QRadioButton(view);
  original_->setObjectName(QStringLiteral("OriginalData"));
  original_->setChecked(true);
  updated_ = new QRadioButton(view);
  updated_->setObjectName(QStringLiteral("UpdatedData"));
  viewLayout->addWidget(original_);
  viewLayout->addWidget(updated_);
  continue_ = new QPushButton(bottom);
  continue_->setObjectName(QStringLiteral("ButtonContinue"));
  continue_->setDefault(true);
  connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
  bottomLayout->addWidget(modified_);
  bottomLayout->addWidget(getInfo);
  bottomLayout->addWidget(view);
  bottomLayout->addWidget(continue_);
  grid->addWidget(bottom, 1, 2);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  ApplyDesignedTexts(*this);
}

QLineEdit* TfrmSaveECUFile::AddEdit(const char* name, std::size_t field) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMinimumWidth(150);
  edits_[field] = edit;
  return edit;
}

QLineEdit* TfrmSaveECUFile::Edit(std::size_t field) const {
  const auto found = edits_.find(field);
  return found == edits_.end() ? nullptr : found->second;
}

void TfrmSaveECUFile::PrepareNewFile(const EcuDataForm& form, const std::string& continueCaption) {
  newFileMode_ = true;
  setWindowTitle(QString::fromStdString(form.caption));
  for (const auto& [field, edit] : edits_) {
    edit->setText(QString::fromStdString(form.fields[field]));
    const bool alwaysReadOnly = field == info::FamilyName || field == info::Microcontroller ||
                                field == info::ExternalFlash || field == info::Date || field == info::Time;
    if (!alwaysReadOnly) SetExtracted(*edit, form.extracted[field]);
  }
  notes_->setPlainText(QString::fromStdString(form.fields[info::Notes]));
  modified_->setChecked(form.modified);
  continue_->setText(QString::fromStdString(continueCaption));
  original_->setChecked(true);
  original_->setEnabled(false);
  updated_->setEnabled(false);
  Edit(info::Brand)->setFocus();
}

void TfrmSaveECUFile::Collect(EcuDataForm& form) const {
  for (const auto& [field, edit] : edits_) form.fields[field] = edit->text().toStdString();
  std::string notes = notes_->toPlainText().toStdString();
  // The memo's lines end in CR LF in the file, as the window's memo keeps them.
  std::string memo;
  for (const char c : notes) {
    if (c == '\n') memo += '\r';
    memo += c;
  }
  form.fields[info::Notes] = memo;
  form.modified = modified_->isChecked();
}

}  // namespace quorix
