/*
 * Moves values between the Save ECU data form and an ECU file's information record.
 * FormFromFileInfo fills the form from a record, TypeIntoField takes the user's typing, and
 * InfoFromForm and InfoChangeFromForm turn the form back into fields. Typed text has each '|'
 * replaced by a space, and plates also lose their spaces. The ECU mark never stays in a form
 * field: it is kept as the extracted flag and added back on the way out. SaveDataView and
 * RestoreDataView snapshot and put back the ECU-derived part, which ApplyUpdatedData recomputes
 * from a file's images.
 */
#include "sequences/EcuDataForm.h"

#include <ctime>

#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "languages/FormTexts.h"
#include "platform/Clock.h"
#include "platform/TextUtil.h"
#include "sequences/FileInfoReport.h"

namespace quorix {

std::string TypedText(std::string_view text) {
  std::string out(text);
  // Each '|' becomes a space, so "A|B" becomes "A B".
  for (char& c : out)
    if (c == '|') c = ' ';
  return out;
}

std::string TypedPlate(std::string_view text) {
  std::string out;
  // Spaces, including those that replaced a '|', are removed. For example, "AB 12|3" becomes
  // "AB123".
  for (const char c : TypedText(text))
    if (c != ' ') out += c;
  return out;
}

namespace {

bool MayCarryEcuMark(std::size_t field) {
  for (const std::size_t marked : kEcuMarkFields)
    if (field == marked) return true;
  return false;
}

}  // namespace

std::string TypedFieldText(std::size_t field, std::string_view text) {
  std::string typed = field == info::LicensePlate ? TypedPlate(text) : TypedText(text);
  // Text ending in the mark has its last character dropped.
  if (MayCarryEcuMark(field) && HasEcuMark(typed)) typed.pop_back();
  return typed;
}

std::string NotesFromTyped(std::string_view text) {
  const std::string typed = TypedText(text);
  std::string notes;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // A lone LF becomes CRLF, and an existing CRLF stays as it is. For example, "a\nb\r\nc"
    // becomes "a\r\nb\r\nc".
    if (typed[i] == '\n' && (i == 0 || typed[i - 1] != '\r')) notes += '\r';
    notes += typed[i];
  }
  return notes;
}

std::string NotesForEditing(std::string_view stored) {
  std::string text;
  for (std::size_t i = 0; i < stored.size(); ++i)
    if (!(stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n')) text += stored[i];
  return text;
}

TypingResult TypeIntoField(EcuDataForm& form, std::size_t field, std::string_view text) {
  constexpr std::size_t kAlwaysReadOnly[] = {info::FamilyName, info::Date, info::Time, info::Microcontroller,
                                             info::ExternalFlash};
  for (const std::size_t readOnly : kAlwaysReadOnly)
    if (field == readOnly) return TypingResult::ReadOnly;
  // An index past the last field, or a field the ECU filled, is read-only as well.
  if (field >= kInfoFieldCount || form.extracted[field]) return TypingResult::ReadOnly;
  const std::string typed = field == info::LicensePlate ? TypedPlate(text) : TypedText(text);
  // Typing that carries the mark is refused and the field keeps its value.
  if (MayCarryEcuMark(field) && HasEcuMark(typed)) return TypingResult::EcuMark;
  form.fields[field] = typed;
  return TypingResult::Typed;
}

std::string InfoFieldLabel(std::size_t field, const Texts& texts) {
  static constexpr struct {
    std::size_t field;
    const char* label;
  } kLabels[] = {
      {info::Brand, "LabelMarca"},          {info::Model, "LabelModello"},      {info::Version, "LabelVersione"},
      {info::LicensePlate, "LabelTarga"},   {info::ChassisNumber, "LabelTelaio"}, {info::SystemType, "LabelImpianto"},
      {info::EngineType, "LabelMotore"},    {info::FamilyName, "LabelEcu"},     {info::EcuHw, "LabelHW"},
      {info::EcuSw, "LabelSW"},             {info::EcuUpgSw, "LabelUPGSW"},     {info::SparePart, "LabelRicambio"},
      {info::Microcontroller, "LabelMicrocontroller"}, {info::ExternalFlash, "LabelExternalFlash"},
      {info::CustomerName, "LabelNome"},    {info::CustomerSurname, "LabelCognome"}, {info::Date, "LabelDate"},
      {info::Time, "LabelTime"},            {info::Notes, "LabelNote"},
  };
  for (const auto& row : kLabels) {
    if (row.field != field) continue;
    // The translated caption comes first, then the designed caption, then the label's own name. An
    // unknown field gives its number as text.
    if (auto text = texts.Lookup("frmSaveECUFile", std::string(row.label) + ".Caption")) return *text;
    return std::string(DesignedText("frmSaveECUFile", row.label, "Caption").value_or(row.label));
  }
  return std::to_string(field);
}

namespace {

std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format) {
  const std::tm local = LocalCalendarTime(when);
  char text[128];
  // strftime returns 0 when the text does not fit 128 bytes, and the result is then empty.
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

// %x and %X give the locale's date and time.
std::string ShortDateText(std::chrono::system_clock::time_point when) { return LocalTimeText(when, "%x"); }

std::string LongTimeText(std::chrono::system_clock::time_point when) { return LocalTimeText(when, "%X"); }

InfoFields InfoFromForm(const EcuDataForm& form, const EcuFileFacts& facts) {
  InfoFields info;
  constexpr std::size_t kFromDialog[] = {info::Brand,        info::Model,          info::Version,
                                         info::ChassisNumber, info::CustomerName,  info::CustomerSurname,
                                         info::Date,          info::Time,          info::FamilyName,
                                         info::Notes,         info::EcuHw,         info::EcuSw,
                                         info::EcuUpgSw,      info::SparePart,     info::SystemType,
                                         info::EngineType};
  // These are trimmed; the plate needs no trim because all its spaces go.
  for (const std::size_t field : kFromDialog) info[field] = Trim(TypedText(form.fields[field]));
  info[info::LicensePlate] = TypedPlate(form.fields[info::LicensePlate]);
  for (const std::size_t field : kEcuMarkFields)
    if (form.extracted[field]) info[field] += kEcuMark;
  info[info::UserId] = facts.userId;
  info[info::FamilyNumber] = std::to_string(facts.family);
  info[info::FileNumber] = form.fileNumber;
  info[info::Modified] = form.modified ? "1" : "0";
  info[info::ProgramVersion] = kProgramVersion;
  info[info::KtrVersion] = kKtrVersion;
  info[info::ExternalFlash] = facts.externalFlashName;
  // Stored as it always was: "0" plain data lines, "1" EDC16 wiring.
  info[info::ExternalFlashMode] = facts.externalFlashWiring == DataLines::Edc16 ? "1" : "0";
  info[info::Microcontroller] = facts.microcontrollerName;
  return info;
}

namespace {

// Which information value fills each ECU-extracted field.
constexpr struct {
  std::size_t field;
  InfoField value;
} kExtractedValues[] = {
    {info::ChassisNumber, InfoField::Vin},        {info::EcuHw, InfoField::HardwareNumber},
    {info::EcuSw, InfoField::SoftwareNumber},     {info::EcuUpgSw, InfoField::UpgradeSoftware},
    {info::SparePart, InfoField::SparePart},      {info::SystemType, InfoField::System},
    {info::EngineType, InfoField::Engine},
};

}  // namespace

EcuDataForm FormFromFileInfo(const InfoFields& fields, bool modifiedBefore, const Texts& texts) {
  EcuDataForm form;
  // A missing or unparsable number gives family 0.
  form.familyNumber = static_cast<std::uint32_t>(ParseDecimal(fields[info::FamilyNumber]).value_or(0));
  for (const std::size_t field : {info::Date, info::Time, info::FamilyName, info::Brand, info::Model, info::Version,
                                  info::LicensePlate, info::CustomerName, info::CustomerSurname, info::Notes,
                                  info::Microcontroller, info::ExternalFlash})
    form.fields[field] = fields[field];
  // Only "1" or "0" decides; any other stored value keeps modifiedBefore.
  form.modified = fields[info::Modified] == "1" ? true : fields[info::Modified] == "0" ? false : modifiedBefore;
  // The program version, KTR version and user ID appear only in the caption, never as form fields.
  form.caption = texts.GetText(strings::SaveEcuData) + " - " + texts.GetText(strings::ProgramVersion) + ": " +
                 fields[info::ProgramVersion] + " - " + texts.GetText(strings::KtrVersion) + ": " +
                 fields[info::KtrVersion] + " - " + texts.GetText(strings::UserId) + ": " + fields[info::UserId];
  for (const std::size_t field : kEcuMarkFields) {
    // The mark is taken off the shown text, and its presence is kept in the extracted flag.
    form.fields[field] = StripEcuMark(fields[field]);
    form.extracted[field] = HasEcuMark(fields[field]);
  }
  return form;
}

bool TakeInfoFromFile(EcuDataForm& form, std::span<const std::uint8_t> otherFile) {
  InfoFields other;
  // A file without a readable record gives false and leaves the form unchanged.
  if (!ReadInfoFields(otherFile, other)) return false;
  for (const std::size_t field : {info::Brand, info::Model, info::Version, info::LicensePlate, info::CustomerName,
                                  info::CustomerSurname, info::Notes})
    form.fields[field] = other[field];
  for (const std::size_t field : kEcuMarkFields)
    if (!form.extracted[field]) form.fields[field] = StripEcuMark(other[field]);
  form.modified = true;
  return true;
}

EcuDataView SaveDataView(const EcuDataForm& form) {
  EcuDataView view;
  view.familyNumber = form.familyNumber;
  view.familyName = form.fields[info::FamilyName];
  view.microcontroller = form.fields[info::Microcontroller];
  view.externalFlash = form.fields[info::ExternalFlash];
  // Both views are indexed by position in kEcuMarkFields.
  for (std::size_t i = 0; i < kEcuMarkFields.size(); ++i) {
    view.texts[i] = form.fields[kEcuMarkFields[i]];
    view.extracted[i] = form.extracted[kEcuMarkFields[i]];
  }
  return view;
}

void RestoreDataView(EcuDataForm& form, const EcuDataView& view) {
  form.familyNumber = view.familyNumber;
  form.fields[info::FamilyName] = view.familyName;
  form.fields[info::Microcontroller] = view.microcontroller;
  form.fields[info::ExternalFlash] = view.externalFlash;
  for (std::size_t i = 0; i < kEcuMarkFields.size(); ++i) {
    form.fields[kEcuMarkFields[i]] = view.texts[i];
    form.extracted[kEcuMarkFields[i]] = view.extracted[i];
  }
}

void ApplyUpdatedData(EcuDataForm& form, std::span<const std::uint8_t> file, const Texts& texts) {
  const EcuFileImages images = ReadEcuFileImages(file);
  const ImageIdentification judged = IdentifyImages(images.externalFlash, images.internalFlash, images.serialEeprom);
  form.familyNumber = judged.family;
  // The family always follows the images, whatever the form held before.
  form.fields[info::FamilyName] = FamilyName(judged.family);
  // The microcontroller and external flash names are filled only when empty.
  if (form.fields[info::Microcontroller].empty()) {
    const FamilyEntry* family = FindFamily(judged.family);
    form.fields[info::Microcontroller] = family != nullptr ? std::string(PartFacts(family->mcu).modelName) : std::string();
  }
  if (form.fields[info::ExternalFlash].empty())
    form.fields[info::ExternalFlash] = judged.isEdc16     ? "Am29BL802C"
                                       : judged.isMpc56x ? "M58BW016DB"
                                                         : texts.GetText(strings::NotPresent);
  const EcuInfoResult found =
      ExtractImageEcuInfo(judged.family, images.externalFlash, images.internalFlash, images.serialEeprom);
  for (const auto& [field, value] : kExtractedValues) {
    const bool wasFound = found.found[static_cast<std::size_t>(value)];
    // A value not found clears its field and its extracted flag, so earlier ECU values do not
    // linger.
    form.fields[field] = wasFound ? found.values.Field(value) : std::string();
    form.extracted[field] = wasFound;
  }
}

InfoChange InfoChangeFromForm(const EcuDataForm& form) {
  InfoChange change;
  // Every field passes through TypedText first; the plate and Modified are then replaced.
  for (std::size_t field = 0; field < kInfoFieldCount; ++field) change.fields[field] = TypedText(form.fields[field]);
  change.fields[info::LicensePlate] = TypedPlate(form.fields[info::LicensePlate]);
  change.fields[info::Modified] = form.modified ? "1" : "0";
  change.extracted = form.extracted;
  change.familyNumber = form.familyNumber;
  return change;
}

}  // namespace quorix
