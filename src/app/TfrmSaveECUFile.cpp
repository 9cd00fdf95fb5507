#include "app/TfrmSaveECUFile.h"

#include <QCheckBox>
#include <algorithm>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/WindowTranslation.h"
#include "sequences/EcuFileCommands.h"

namespace quorix {

namespace {

// Always read-only and bold: what the ECU and the reading decide.
constexpr std::size_t kFixedFields[] = {info::FamilyName, info::Microcontroller, info::ExternalFlash, info::Date,
                                        info::Time};

bool IsFixed(std::size_t field) {
  for (const std::size_t fixed : kFixedFields)
    if (field == fixed) return true;
  return false;
}

struct Row {
  const char* label;
  const char* edit;
  std::size_t field;
  bool readOnly;  // always read-only and bold
};

// The caption beside an edit: on one line up to `widest` pixels, beyond that on two, so that the
// dialog fits a 1024 x 768 screen in every language ("SW aggiornamento centralina"). A plain label
// to the translation (no class of its own).
class FieldLabel final : public QLabel {
public:
  FieldLabel(int widest, QWidget* parent) : QLabel(parent), widest_(widest) { setWordWrap(true); }
  QSize sizeHint() const override {
    const int text = fontMetrics().horizontalAdvance(this->text()) + 2 * margin() + 2;
    const int width = std::min(text, widest_);
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

private:
  int widest_;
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

  // The customer's column also holds the notes, so no column ends in an empty band.
  auto* customerColumn = new QWidget(this);
  auto* customerLayout = new QVBoxLayout(customerColumn);
  customerLayout->setContentsMargins(0, 0, 0, 0);
  // Room for the longest English label and a little more.
  const int labelWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("Spare Part Number")) * 11 / 10;
  const auto group = [&](const char* name, std::initializer_list<Row> rows, int column) {
    auto* box = new QGroupBox(this);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QGridLayout(box);
    int line = 0;
    for (const Row& row : rows) {
      auto* label = new FieldLabel(labelWidth, box);
      label->setObjectName(QString::fromLatin1(row.label));
      QLineEdit* edit = AddEdit(row.edit, row.field);
      edit->setParent(box);
      label->setBuddy(edit);
      if (row.readOnly) SetExtracted(*edit, true);
      layout->addWidget(label, line, 0);
      layout->addWidget(edit, line, 1);
      ++line;
    }
    if (column == 2) {
      customerLayout->addWidget(box);
      return;
    }
    // The rows stay at the top when another group is taller.
    layout->setRowStretch(line, 1);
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

  auto* notesLabel = new QLabel(customerColumn);
  notesLabel->setObjectName(QStringLiteral("LabelNote"));
  notes_ = new QPlainTextEdit(customerColumn);
  notes_->setObjectName(QStringLiteral("MemoNote"));
  // A few lines of notes; the memo takes what the customer's fields leave of the column.
  notes_->setMinimumHeight(QFontMetrics(notes_->font()).lineSpacing() * 3 + 12);
  notes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  notesLabel->setBuddy(notes_);
  customerLayout->addWidget(notesLabel);
  customerLayout->addWidget(notes_, 1);
  grid->addWidget(customerColumn, 0, 2);

  auto* bottom = new QWidget(this);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  modified_ = new QCheckBox(bottom);
  modified_->setObjectName(QStringLiteral("chkModified"));
  auto* getInfo = new QPushButton(bottom);
  getInfo->setObjectName(QStringLiteral("ButtonGetInfo"));
  auto* view = new QGroupBox(bottom);
  view->setObjectName(QStringLiteral("GroupBoxView"));
  auto* viewLayout = new QHBoxLayout(view);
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
  connect(continue_, &QPushButton::clicked, this, &TfrmSaveECUFile::ContinueClick);
  connect(getInfo, &QPushButton::clicked, this, &TfrmSaveECUFile::GetInfoClick);
  // The view switch acts only outside new-file mode, so setting it while preparing fires nothing.
  connect(updated_, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked && !newFileMode_) UpdatedDataClick();
  });
  connect(original_, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked && !newFileMode_) OriginalDataClick();
  });
  // Typing: a "|" would split the record's fields, so it becomes a blank at once; the caret goes
  // to the end as the text is put back.
  connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
    const std::string text = notes_->toPlainText().toStdString();
    const std::string kept = TypedFieldText(info::Notes, text);
    if (kept == text) return;
    notes_->setPlainText(QString::fromStdString(kept));
    notes_->moveCursor(QTextCursor::End);
  });
  bottomLayout->addWidget(modified_);
  bottomLayout->addWidget(getInfo);
  bottomLayout->addWidget(view);
  bottomLayout->addStretch(1);
  // As wide as Get Info From ..., the other button of the row.
  continue_->setMinimumWidth(getInfo->sizeHint().width());
  bottomLayout->addWidget(continue_);
  grid->addWidget(bottom, 1, 0, 1, 3);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  ApplyDesignedTexts(*this);
}

QLineEdit* TfrmSaveECUFile::AddEdit(const char* name, std::size_t field) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  // Wide enough for a whole chassis number in bold, the longest value read from an ECU.
  QFont bold = edit->font();
  bold.setBold(true);
  edit->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(QStringLiteral("WVWZZZ1KZ6W612345")) + 16);
  edits_[field] = edit;
  connect(edit, &QLineEdit::textChanged, this, [this, edit, field](const QString& text) {
    if (showing_) return;
    // A read-only field takes nothing, whatever tries to change it (an accessibility client sets
    // text past the read-only flag): it shows again what it was given.
    if (edit->isReadOnly()) {
      const QString shown = QString::fromStdString(form_.fields[field]);
      if (text != shown) edit->setText(shown);
      return;
    }
    // The typing rules: "|" becomes a blank, the licence plate is kept without blanks, and a
    // value never ends with the ECU mark.
    const std::string typed = text.toStdString();
    const std::string kept = TypedFieldText(field, typed);
    if (kept == typed) return;
    edit->setText(QString::fromStdString(kept));
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
  });
  return edit;
}

void TfrmSaveECUFile::Attach(EcuFileCommands* commands, WindowPrompts* prompts) {
  commands_ = commands;
  prompts_ = prompts;
}

QLineEdit* TfrmSaveECUFile::Edit(std::size_t field) const {
  const auto found = edits_.find(field);
  return found == edits_.end() ? nullptr : found->second;
}

void TfrmSaveECUFile::Show(const EcuDataForm& form) {
  form_ = form;
  const QScopedValueRollback showing(showing_, true);
  for (const auto& [field, edit] : edits_) {
    edit->setText(QString::fromStdString(form.fields[field]));
    edit->setCursorPosition(0);
    if (!IsFixed(field)) SetExtracted(*edit, form.extracted[field]);
  }
  // The file keeps the memo's line ends as CR LF.
  notes_->setPlainText(QString::fromStdString(NotesForEditing(form.fields[info::Notes])));
  modified_->setChecked(form.modified);
}

void TfrmSaveECUFile::PrepareNewFile(const EcuDataForm& form, const std::string& continueCaption) {
  newFileMode_ = true;
  setWindowTitle(QString::fromStdString(form.caption));
  Show(form);
  continue_->setText(QString::fromStdString(continueCaption));
  original_->setChecked(true);
  original_->setEnabled(false);
  updated_->setEnabled(false);
  Edit(info::Brand)->setFocus();
}

void TfrmSaveECUFile::PrepareChange(const EcuDataForm& form, const std::string& saveCaption) {
  newFileMode_ = true;
  setWindowTitle(QString::fromStdString(form.caption));
  Show(form);
  continue_->setText(QString::fromStdString(saveCaption));
  original_->setEnabled(true);
  updated_->setEnabled(true);
  original_->setChecked(true);
  newFileMode_ = false;
  Edit(info::Brand)->setFocus();
}

void TfrmSaveECUFile::Collect(EcuDataForm& form) const {
  // Typed into the form by its rules, as quorix-cli change-info types: a field shown read-only
  // keeps the form's value, whatever the edit holds.
  for (const auto& [field, edit] : edits_) TypeIntoField(form, field, edit->text().toStdString());
  form.fields[info::Notes] = NotesFromTyped(notes_->toPlainText().toStdString());
  form.modified = modified_->isChecked();
}

EcuDataForm TfrmSaveECUFile::Form() const {
  EcuDataForm form = form_;
  Collect(form);
  return form;
}

bool TfrmSaveECUFile::Modified() const { return modified_->isChecked(); }

void TfrmSaveECUFile::GetInfoClick() {
  if (commands_ == nullptr) return;
  EcuDataForm form = Form();
  if (!commands_->GetInfoFrom(form)) return;
  Show(form);
}

void TfrmSaveECUFile::UpdatedDataClick() {
  if (commands_ == nullptr) return;
  // The hourglass is the command's, around its work and not over its messages.
  EcuDataForm form = Form();
  commands_->UpdatedData(form);
  Show(form);
}

void TfrmSaveECUFile::OriginalDataClick() {
  if (commands_ == nullptr) return;
  EcuDataForm form = Form();
  commands_->OriginalData(form);
  Show(form);
}

void TfrmSaveECUFile::ContinueClick() {
  // In new-file mode Read ECU writes the file once the dialog has closed.
  if (!newFileMode_ && commands_ != nullptr) commands_->SaveData(Form());
  accept();
}

}  // namespace quorix
