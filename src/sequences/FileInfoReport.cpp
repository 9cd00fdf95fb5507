/*
 * Builds what the file information dialog shows of an ECU file. ReadEcuFileImages pulls the three
 * memory records and the incomplete-backup list. LoadEcuFileInfo identifies the images, reads the
 * information fields and applies the EDC16 view to the external flash when the condition holds,
 * then passes everything to FileInfoReportLines. The report follows a fixed order: version line,
 * original or modified, checksums, damaged records, lacking ranges, then the vehicle, ECU and
 * customer sections and the notes.
 */
#include "sequences/FileInfoReport.h"

#include <string_view>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/ImageChecksums.h"
#include "externalflash/Edc16Transform.h"
#include "identification/FamilyTable.h"
#include "platform/TextUtil.h"
#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"

namespace quorix {

EcuFileImages ReadEcuFileImages(std::span<const std::uint8_t> file) {
  EcuFileImages images;
  // Each slot pairs a record type with pointers to its members in EcuFileImages, so one loop
  // treats all three memories alike.
  struct Slot {
    std::uint16_t type;
    std::vector<std::uint8_t> EcuFileImages::*image;
    bool EcuFileImages::*present;
    RecordStatus EcuFileImages::*status;
  };
  constexpr Slot kSlots[] = {
      {rtExternalFlash, &EcuFileImages::externalFlash, &EcuFileImages::hasExternalFlash,
       &EcuFileImages::externalFlashStatus},
      {rtInternalFlash, &EcuFileImages::internalFlash, &EcuFileImages::hasInternalFlash,
       &EcuFileImages::internalFlashStatus},
      {rtSerialEeprom, &EcuFileImages::serialEeprom, &EcuFileImages::hasSerialEeprom,
       &EcuFileImages::serialEepromStatus},
  };
  for (const Slot& slot : kSlots) {
    images.*slot.present = RecordExists(file, slot.type);
    // A record that does not exist is not read, so its status stays at the NotFound default and
    // its image stays empty.
    if (images.*slot.present) images.*slot.status = ReadRecordStatus(file, slot.type, images.*slot.image);
  }
  // LackingRangesOfFile returning false marks the list damaged, and Damaged() then reports the
  // file as damaged.
  images.lackingDamaged = !LackingRangesOfFile(file, images.lacking);
  return images;
}

bool EcuFileImages::Damaged() const {
  if (lackingDamaged) return true;
  // NotFound counts as undamaged because an absent record is allowed; any other non-Ok status is a
  // damaged record.
  for (const RecordStatus status : {externalFlashStatus, internalFlashStatus, serialEepromStatus})
    if (status != RecordStatus::Ok && status != RecordStatus::NotFound) return true;
  return false;
}

bool ImageEdc16Condition(const ImageIdentification& judged, bool edc16Encryption) {
  // All three must hold: an image judged EDC16 but not transformable stays in its stored form even
  // with the option set.
  return judged.isEdc16 && judged.transformable && edc16Encryption;
}

namespace {

void AddChecksumLine(std::vector<std::string>& lines, std::string_view name, const std::vector<std::uint8_t>& image,
                     const Texts& texts) {
  // Absent or unreadable images get no checksum line; their damage shows through AddDamageLine
  // instead.
  if (image.empty()) return;
  const ImageChecksums sums = ComputeImageChecksums(image);
  // When the checksums cannot be computed, the line carries the checksum error text in place of
  // the values.
  lines.push_back(sums.ok ? std::string(name) + ":   " + FormatImageChecksums(sums)
                          : std::string(name) + " " + texts.GetErrorText(errors::Checksum));
}

void AddDamageLine(std::vector<std::string>& lines, std::uint16_t type, RecordStatus status, const Texts& texts) {
  if (status == RecordStatus::Ok || status == RecordStatus::NotFound) return;
  lines.push_back(MemoryName(type, texts) + ": " + texts.GetText(strings::RecordDamaged) + " (" +
                  RecordProblemText(status, texts) + ")");
}

struct LabelledField {
  TextRef label;
  std::size_t field;
  bool strip;  // an ECU-extracted field: shown without the ECU mark
};

void AddFieldLines(std::vector<std::string>& lines, std::span<const LabelledField> rows, const InfoFields& fields,
                   const Texts& texts) {
  for (const LabelledField& row : rows) {
    // `field` indexes InfoFields by the info:: constants listed in the row tables below.
    const std::string& value = fields[row.field];
    lines.push_back(texts.GetText(row.label) + ":   " + (row.strip ? StripEcuMark(value) : value));
  }
}

void AddHeading(std::vector<std::string>& lines, TextRef heading, const Texts& texts) {
  lines.emplace_back();
  lines.push_back(texts.GetText(heading) + ":");
  lines.emplace_back();
}

constexpr LabelledField kVehicleRows[] = {
    {strings::Brand, info::Brand, false},
    {strings::Model, info::Model, false},
    {strings::Version, info::Version, false},
    {strings::LicensePlate, info::LicensePlate, false},
    {strings::Chassis, info::ChassisNumber, true},
    {strings::System, info::SystemType, true},
    {strings::Engine, info::EngineType, true},
};

constexpr LabelledField kEcuRowsAfterFamily[] = {
    {strings::EcuHw, info::EcuHw, true},
    {strings::EcuSw, info::EcuSw, true},
    {strings::EcuUpgSw, info::EcuUpgSw, true},
    {strings::SparePart, info::SparePart, true},
    {strings::Microcontroller, info::Microcontroller, false},
    {strings::ExternalFlash, info::ExternalFlash, false},
};

constexpr LabelledField kCustomerRows[] = {
    {strings::CustomerName, info::CustomerName, false},
    {strings::CustomerSurname, info::CustomerSurname, false},
    {strings::Date, info::Date, false},
    {strings::Time, info::Time, false},
};

// The notes may hold line breaks; each further line of them is a report line of its own.
void AddNotes(std::vector<std::string>& lines, const std::string& notes, const Texts& texts) {
  // Only the first notes line carries the label. A CR LF pair counts as one break, so a CR LF b
  // gives "Notes:   a" and "b". LF LF gives an empty middle line, and a trailing break adds an
  // empty last line.
  std::string line = texts.GetText(strings::Notes) + ":   ";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const char c = notes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
}

}  // namespace

std::vector<std::string> FileInfoReportLines(const InfoFields& fields, const EcuFileImages& images,
                                             std::uint32_t recognizedFamily, const Texts& texts) {
  std::vector<std::string> lines;
  lines.push_back(texts.GetText(strings::ProgramVersion) + ": " + fields[info::ProgramVersion] + "  -  " +
                  texts.GetText(strings::FileKtrVersion) + ": " + fields[info::KtrVersion] + "  -  " +
                  texts.GetText(strings::FileUserId) + ": " + fields[info::UserId]);
  lines.emplace_back();
  // A missing or non-numeric Modified field parses as 0 and reads as an original file; any value
  // other than 0 or 1 prints neither line.
  const long long modified = ParseDecimal(fields[info::Modified]).value_or(0);
  if (modified == 1) lines.push_back(texts.GetText(strings::ModifiedEcuFile));
  if (modified == 0) lines.push_back(texts.GetText(strings::OriginalEcuFile));
  lines.emplace_back("  ");
  // The Checksum heading appears only when at least one image has bytes to sum.
  if (!images.externalFlash.empty() || !images.internalFlash.empty() || !images.serialEeprom.empty()) {
    lines.emplace_back("Checksum:");
    lines.emplace_back();
  }
  // The memories' names are not localised here.
  AddChecksumLine(lines, strings::ExternalFlash.english, images.externalFlash, texts);
  AddChecksumLine(lines, strings::InternalFlash.english, images.internalFlash, texts);
  AddChecksumLine(lines, "Serial EEPROM", images.serialEeprom, texts);
  // A damaged record is named, never left out silently.
  AddDamageLine(lines, rtExternalFlash, images.externalFlashStatus, texts);
  AddDamageLine(lines, rtInternalFlash, images.internalFlashStatus, texts);
  AddDamageLine(lines, rtSerialEeprom, images.serialEepromStatus, texts);
  // An incomplete backup says what it lacks.
  if (!images.lacking.empty()) lines.push_back(LackingLine(images.lacking, texts));
  // A damaged lacking list still gets a line, with the record-damaged text where the ranges would
  // be.
  if (images.lackingDamaged)
    lines.push_back(texts.GetText(strings::IncompleteBackupLacks) + ": " + texts.GetText(strings::RecordDamaged));

  AddHeading(lines, strings::VehicleInfo, texts);
  AddFieldLines(lines, kVehicleRows, fields, texts);

  AddHeading(lines, strings::EcuInfo, texts);
  lines.push_back(texts.GetText(strings::EcuReadAs) + ":   " + fields[info::FamilyName]);
  // Read-as comes from the file's own field and recognised-as from the family IdentifyImages
  // found, so the two lines may disagree.
  lines.push_back(texts.GetText(strings::EcuRecognizedAs) + ":   " + FamilyName(recognizedFamily));
  AddFieldLines(lines, kEcuRowsAfterFamily, fields, texts);

  AddHeading(lines, strings::CustomerInfo, texts);
  AddFieldLines(lines, kCustomerRows, fields, texts);
  lines.emplace_back();
  AddNotes(lines, fields[info::Notes], texts);
  return lines;
}

FileInfo LoadEcuFileInfo(std::span<const std::uint8_t> file, bool edc16Encryption, const Texts& texts) {
  FileInfo result;
  EcuFileImages images = ReadEcuFileImages(file);
  // Identification runs on the images as stored, before any EDC16 decoding and before the
  // information record is checked.
  result.judged = IdentifyImages(images.externalFlash, images.internalFlash, images.serialEeprom);
  result.encryptionIndicator = ImageEdc16Condition(result.judged, edc16Encryption);

  InfoFields fields;
  // Without a readable information record, only the identification and the indicator are filled
  // and `loaded` stays false.
  if (!ReadInfoFields(file, fields)) return result;
  result.loaded = true;
  result.fields = fields;
  result.externalFlashCaption =
      fields[info::ExternalFlash].empty() ? texts.GetText(strings::ExternalFlash) : fields[info::ExternalFlash];
  result.internalFlashCaption = fields[info::Microcontroller].empty() ? texts.GetText(strings::InternalFlash)
                                                                      : fields[info::Microcontroller] + " Flash";
  // Decoding before the report makes the external flash checksum describe the microcontroller's
  // view whenever the indicator is shown.
  if (result.encryptionIndicator) Edc16Decode(images.externalFlash);
  result.lines = FileInfoReportLines(fields, images, result.judged.family, texts);
  result.damaged = images.Damaged();
  // The export buttons follow whether a record exists, not whether it read cleanly.
  result.exportExternalFlash = images.hasExternalFlash;
  result.exportInternalFlash = images.hasInternalFlash;
  result.exportSerialEeprom = images.hasSerialEeprom;
  return result;
}

}  // namespace quorix
