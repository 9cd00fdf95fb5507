#pragma once
// The program's texts, each once: its number in the language files and its English default,
// under one name. Strings go through Texts::GetText (a TextRef), errors through
// Texts::GetErrorText (an ErrorRef; the lookup adds " (Enn)"). A number shown with two defaults
// at two places has a name for each, so that each place shows its own default when no language
// file overrides it.

#include <cstddef>

namespace quorix {

// A text of section Strings.
struct TextRef {
  int number;
  const char* english;
};

// A text of section Errors.
struct ErrorRef {
  int number;
  const char* english;
};

// The maker's support address, part of Strings 5 and 46.
inline constexpr char kSupportAddress[] = "support@velmara.example";

namespace detail {
// Two string literals as one, at compile time (a default that ends with the support address).
template <std::size_t A, std::size_t B>
struct JoinedText {
  char text[A + B - 1];
};
template <std::size_t A, std::size_t B>
constexpr JoinedText<A, B> Join(const char (&a)[A], const char (&b)[B]) {
  JoinedText<A, B> joined{};
  for (std::size_t i = 0; i + 1 < A; ++i) joined.text[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) joined.text[A - 1 + i] = b[i];
  return joined;
}
inline constexpr auto kUnknownFamily = Join("Unknown family: please send the files to ", kSupportAddress);
inline constexpr auto kUnknownFamilyWarning =
    Join("Warning: Unknown ECU family. Please select a default ECU family and send the file at ", kSupportAddress);
}  // namespace detail

namespace strings {
inline constexpr TextRef Ok{0, "Ok"};
inline constexpr TextRef Failed{1, "Failed"};
inline constexpr TextRef OneFileAtATime{2, "Drag and drop only one file at a time!"};
inline constexpr TextRef RestartAdvised{
    3, "It is recommended to close and reopen Quorix for the changes to take fully effect."};
inline constexpr TextRef AlreadyRunning{4, "Warning: An instance of this application is already running!"};
inline constexpr TextRef UnknownFamily{5, detail::kUnknownFamily.text};
inline constexpr TextRef AssumedFamily{6, "Assumed Family"};
inline constexpr TextRef NotPresent{7, "Not Present"};
inline constexpr TextRef FlashIdentified{8, "Flash Identified"};
inline constexpr TextRef FamilyIdentified{9, "Family Identified"};
inline constexpr TextRef PowerOn{10, "POWER ON"};
inline constexpr TextRef Ready{11, "Ready..."};
inline constexpr TextRef WaitPlease{13, "Wait Please"};
inline constexpr TextRef PowerOff{14, "POWER OFF"};
inline constexpr TextRef ReplaceFile{15, "The File already exists, Do you want to replace it?"};
inline constexpr TextRef FileAlreadyPresent{16, "File already present"};
inline constexpr TextRef Reading{17, "Reading"};
inline constexpr TextRef StartProgramming{19, "This will start the program precedure. Continue?"};
inline constexpr TextRef Warning{20, "Warning"};
inline constexpr TextRef Cancelled{21, "Program sequence cancelled by user"};
inline constexpr TextRef Programming{22, "Programming"};
inline constexpr TextRef ReadingSerial{24, "Reading Serial EEPROM..."};
inline constexpr TextRef ProgrammingSerial{25, "Programming Serial EEPROM..."};
inline constexpr TextRef BulkEraseEnabled{26, "Bulk Erase Option enabled. Continue?"};
inline constexpr TextRef AdapterNotFound{27, "Duz555/6 Arezudaze not Found"};
inline constexpr TextRef Microcontroller{32, "Microcontroller"};
inline constexpr TextRef FlashNotIdentified{34, "Flash Not Identified"};
inline constexpr TextRef Read{35, "Read"};
inline constexpr TextRef ReadExternalFlash{36, "Read External Flash"};
inline constexpr TextRef Write{37, "Write"};
inline constexpr TextRef WriteExternalFlash{38, "Write External Flash"};
inline constexpr TextRef ReadInternalFlash{39, "Read Internal Flash"};
inline constexpr TextRef WriteInternalFlash{40, "Write Internal Flash"};
inline constexpr TextRef ExternalFlash{41, "External Flash"};
inline constexpr TextRef InternalFlash{42, "Internal Flash"};
inline constexpr TextRef ClearScreen{43, "This will clear the screen. Continue?"};
inline constexpr TextRef SerialRewriteCar{
    44,
    "Serial EEPROM will be rewritten: in order to start the car it will be necessary to use the diagnosis program. "
    "If it is desired to restore the car is advised to program only the External Flash. Continue?"};
inline constexpr TextRef NotCompatible{45,
                                       "The file selected is not compatible with the recognized ECU: it is not "
                                       "advised to proceed with the internal Flash writing. Continue?"};
inline constexpr TextRef UnknownFamilyWarning{46, detail::kUnknownFamilyWarning.text};
inline constexpr TextRef InDevelopment{47, "In development"};
inline constexpr TextRef TurnOffFirst{48,
                                      "Warning: Turn off the ECU. Only after you do that, it will be possible to "
                                      "unplug the Quorix from the ECU and exit from the program"};
inline constexpr TextRef SerialRewriteTruck{49,
                                            "If the Serial EEPROM will be rewritten, the truck could not start again. "
                                            "In order to restore the ECU is advised to program only the Internal "
                                            "Flash. Continue?"};

inline constexpr TextRef Brand{100, "Brand"};
inline constexpr TextRef Model{101, "Model"};
inline constexpr TextRef Version{102, "Version"};
inline constexpr TextRef EcuHw{104, "ECU HW"};
inline constexpr TextRef EcuSw{105, "ECU SW"};
inline constexpr TextRef LicensePlate{106, "License Plate"};
inline constexpr TextRef Chassis{107, "Chassis"};
inline constexpr TextRef CustomerName{108, "Customer Name"};
inline constexpr TextRef CustomerSurname{109, "Customer Surname"};
inline constexpr TextRef Date{110, "Date"};
inline constexpr TextRef Time{111, "Time"};
inline constexpr TextRef Notes{112, "Notes"};
inline constexpr TextRef Error{114, "Error"};
inline constexpr TextRef FileInfoError{114, "error"};  // the file information window's
inline constexpr TextRef FileSaved{115, "File Saved Successfully"};
inline constexpr TextRef ModifiedEcuFile{116, "Modified ECU File"};
inline constexpr TextRef OriginalEcuFile{117, "Original ECU File"};
inline constexpr TextRef EcuReadAs{118, "ECU read as"};
inline constexpr TextRef EcuRecognizedAs{119, "ECU recognized as"};
inline constexpr TextRef EcuUpgSw{120, "ECU UPG SW"};
inline constexpr TextRef SparePart{121, "Spare Part"};
inline constexpr TextRef System{122, "System"};
inline constexpr TextRef Engine{123, "Engine"};
inline constexpr TextRef ButtonNotEnabled{124, "Button not enabled!"};
inline constexpr TextRef ProgramVersion{125, "Program Ver."};
inline constexpr TextRef KtrVersion{126, "KTR Ver."};
inline constexpr TextRef FileKtrVersion{126, "File KTR Version"};  // the file information report's
inline constexpr TextRef UserId{127, "User ID"};
inline constexpr TextRef FileUserId{127, "Chiave"};  // the file information report's
inline constexpr TextRef SaveEcuData{128, "Save ECU Data"};
inline constexpr TextRef Continue{129, "Continue"};
inline constexpr TextRef SaveData{130, "Save Data"};
inline constexpr TextRef VehicleInfo{131, "Vehicle Info"};
inline constexpr TextRef EcuInfo{132, "ECU Info"};
inline constexpr TextRef CustomerInfo{133, "Customer Info"};

// Ours: the detail line after a file error, the other family's question, the damaged records of
// the file information report.
inline constexpr TextRef OtherFamilyFile{320, "This file was read from an ECU of another family"};
inline constexpr TextRef FileWord{321, "file"};
inline constexpr TextRef EcuWord{322, "ECU"};
inline constexpr TextRef ContinueQuestion{323, "Continue?"};
inline constexpr TextRef RecordMissing{324, "record missing"};
inline constexpr TextRef RecordDamaged{325, "record damaged"};
inline constexpr TextRef ExpectedBytes{326, "expected"};
inline constexpr TextRef FoundBytes{327, "found"};
inline constexpr TextRef BytesWord{328, "bytes"};
inline constexpr TextRef RecordTruncated{329, "cut short"};
inline constexpr TextRef RecordBrokenStream{330, "broken data stream"};
inline constexpr TextRef RecordBadByteSum{331, "wrong byte sum"};
inline constexpr TextRef RecordUnknownMode{332, "unknown storage mode"};
inline constexpr TextRef InfoRecordMissing{333, "no readable information record"};

inline constexpr TextRef Terminated{200, "Terminated by user"};
inline constexpr TextRef TestingBlock{201, "Testing Block at"};
inline constexpr TextRef ErasingBlock{202, "Erasing Block at"};
inline constexpr TextRef WritingBlock{203, "Writing Block at"};
inline constexpr TextRef TestingConfig{204, "Testing Configuration Block"};
inline constexpr TextRef TotalTime{207, "Total time"};
inline constexpr TextRef Seconds{208, "sec."};
inline constexpr TextRef ReadingBlock{209, "Reading Block at"};
inline constexpr TextRef Saving{213, "Saving"};
inline constexpr TextRef ReadingConfig{215, "Reading Configuration Block"};
inline constexpr TextRef WritingConfig{217, "Writing Configuration Block"};
inline constexpr TextRef WriteProtected{219, "Write Protection Enabled"};
inline constexpr TextRef FirmwareRevision{224, "Firmware Revision"};
inline constexpr TextRef PartNumber{225, "Part Number"};
inline constexpr TextRef EpeeStatus{226, "EPEE Status"};

// The status bar of Read ECU and Write ECU: "Read Am29BL802C - Memory 1 of 3 - 40% - 01:10 left".
inline constexpr TextRef Memory{300, "Memory"};
inline constexpr TextRef Of{301, "of"};
inline constexpr TextRef Left{302, "left"};
// quorix-cli change-info, asked to change a field the ECU gave.
inline constexpr TextRef ReadFromEcu{303, "read from the ECU, it cannot be changed"};
// The accessible names of the file dialogs' controls.
inline constexpr TextRef FileName{304, "File name"};
inline constexpr TextRef FilesOfType{305, "Files of type"};
inline constexpr TextRef LookIn{306, "Look in"};
inline constexpr TextRef Files{307, "Files"};
inline constexpr TextRef Places{308, "Places"};
// A command whose ECU was switched off while its dialogs were open.
inline constexpr TextRef TargetSwitchedOff{309, "The ECU is switched off: switch it on with ON and start the command again"};
// Why a file is no ECU file a reader can use (the line after its error).
inline constexpr TextRef NotAnEcuFile{310, "not an ECU file"};
inline constexpr TextRef InformationRecord{311, "Information"};
inline constexpr TextRef EmptyFile{312, "empty file"};
// The window's log when no adapter was found at start.
inline constexpr TextRef NoAdapterHint{
    313, "Plug the adapter in, then choose File > Detect Adapter; or try a virtual ECU: quorix --adapter sim:family-2"};
// A typed value that would pass for one read from the ECU.
inline constexpr TextRef EcuMarkTyped{314, "ends with $$$01, the mark of a value read from the ECU"};

// A block, sector, page or byte tried again after one failed transfer.
inline constexpr TextRef RetryingBlock{340, "Retrying Block at"};
inline constexpr TextRef RetryingTransfer{341, "Transfer error, trying again"};
// What a block or sector holds after a rewrite that failed twice, when it is neither the old nor
// the new contents for sure; a block read twice after a retry whose two reads differ; an
// information value whose bytes could not be read.
inline constexpr TextRef BlockLeftErased{342, "Block left erased, not written, at"};
inline constexpr TextRef BlockUncertain{343, "Block contents uncertain at"};
inline constexpr TextRef ConfigLeftErased{344, "Configuration block left erased, not written"};
inline constexpr TextRef ConfigUncertain{345, "Configuration block contents uncertain"};
inline constexpr TextRef InformationNotRead{346, "Information not read"};
inline constexpr TextRef ReadsDisagree{347, "Reads do not agree at"};

// Ours, from 400: the backup of what a write replaces, and diff of two ECU files.
inline constexpr TextRef BackupOfReplacedData{400, "Backup of the replaced data"};
inline constexpr TextRef RestorePreviousData{401, "Restore Previous Data..."};
inline constexpr TextRef BeforeWriting{402, "Before writing"};
inline constexpr TextRef OnDay{403, "on"};
inline constexpr TextRef IncompleteBackupLacks{404, "Incomplete backup, it lacks"};
inline constexpr TextRef LeftOutOfJournal{405, "left out of the journal"};
inline constexpr TextRef IncompleteRecordAt{406, "an incomplete record at byte"};
inline constexpr TextRef SectorWord{407, "Sector"};
inline constexpr TextRef BlockWord{408, "Block"};
inline constexpr TextRef UnitWord{409, "Unit"};
inline constexpr TextRef ConfigurationBlock{410, "Configuration Block"};
inline constexpr TextRef AtWord{411, "at"};
inline constexpr TextRef EqualWord{412, "equal"};
inline constexpr TextRef DiffersWord{413, "differs"};
inline constexpr TextRef SectorsDiffer{414, "sectors differ"};
inline constexpr TextRef BlocksDiffer{415, "blocks differ"};
inline constexpr TextRef UnitsDiffer{416, "units of 4096 bytes differ"};
inline constexpr TextRef BytesDiffer{417, "bytes differ"};
inline constexpr TextRef MoreRanges{418, "more ranges"};
inline constexpr TextRef OnlyIn{419, "only in"};
inline constexpr TextRef SizesDiffer{420, "sizes differ"};
inline constexpr TextRef SectorMapUnknown{
    421, "the sector map cannot be told from the files: compared in units of 4096 bytes"};
inline constexpr TextRef OtherChipsNamed{422, "the files name different chips: compared in units of 4096 bytes"};
inline constexpr TextRef InformationFields{423, "Information fields"};
inline constexpr TextRef OtherFamilies{424, "The files were read from ECUs of different families"};
inline constexpr TextRef MemoryMap{425, "Memory map"};
inline constexpr TextRef FamilyNumberField{426, "Family number"};
inline constexpr TextRef FileNumberField{427, "File number"};
inline constexpr TextRef ExternalFlashModeField{428, "External flash mode"};
// compare: an ECU file against the ECU it would be written to; the backup setting.
inline constexpr TextRef ComparedWithEcu{429, "Compared with the ECU"};
inline constexpr TextRef RewrittenWithConfig{430, "rewritten with the configuration block"};
inline constexpr TextRef CompareEqual{431, "The ECU holds what the file holds: Write ECU would rewrite nothing"};
inline constexpr TextRef CompareDiffers{432, "Write ECU would rewrite the sectors and blocks named above"};
inline constexpr TextRef BackupOff{433, "The replaced data is not kept: the backup is off"};
// A count of one says its word in the singular: "1 byte", "1 byte differs".
inline constexpr TextRef ByteWord{434, "byte"};
inline constexpr TextRef ByteDiffers{435, "byte differs"};
// Restore Previous Data: what it writes back, and why a source is refused.
inline constexpr TextRef WritingBack{440, "Writing back"};
inline constexpr TextRef NotJournalNorEcuFile{441, "neither a backup journal nor an ECU file"};
inline constexpr TextRef NewerJournal{442, "a backup journal of a newer program version"};
inline constexpr TextRef JournalHeaderDamaged{
    443, "the backup journal's header is damaged or cut short: its job erased nothing"};
inline constexpr TextRef WrittenFileChanged{
    444, "changed or missing since the write: the ranges that were equal to it are lacking"};
inline constexpr TextRef NothingToWriteBack{445, "it holds nothing to write back"};
// The write's own backup: the serial EEPROM read before its first page, the parts a write did not
// reach read at its end.
inline constexpr TextRef KeepingReplacedAt{450, "Keeping the replaced data at"};
inline constexpr TextRef ReadingUnreached{451, "Reading what the write did not reach, for the backup"};
inline constexpr TextRef OnlyRestoreWritesIt{452, "only Restore Previous Data writes it back"};
inline constexpr TextRef NotExportedIncomplete{453, "not exported: the ranges it lacks would be 0xFF"};
}  // namespace strings

namespace errors {
inline constexpr ErrorRef PartNumber{5, "Part number error"};
inline constexpr ErrorRef MpcVersion{6, "MPC version error"};
inline constexpr ErrorRef Verify{7, "Verify error"};
inline constexpr ErrorRef BlockWrite{8, "Block write error"};
inline constexpr ErrorRef BlockErase{9, "Block erasing error"};
inline constexpr ErrorRef BlockRead{10, "Block read error"};
inline constexpr ErrorRef Write{11, "Write error"};
inline constexpr ErrorRef Reading{12, "Reading error"};
inline constexpr ErrorRef InterfaceCommunication{13, "Interface communication error"};
inline constexpr ErrorRef PowerOrCommunication{14, "Power error or communication error"};
inline constexpr ErrorRef File{15, "File error"};
inline constexpr ErrorRef FileSize{16, "File size error"};
inline constexpr ErrorRef IncorrectEcuFile{17, "Incorrect ECU File"};
inline constexpr ErrorRef FilePath{18, "File path error"};
inline constexpr ErrorRef Checksum{19, "Checksum error"};
inline constexpr ErrorRef FileNotValid{20, "File not valid!"};
inline constexpr ErrorRef ConfigWrite{21, "Configuration block write error"};
inline constexpr ErrorRef ConfigRead{22, "Configuration block read error"};
}  // namespace errors

// The closing texts of every worker run and sequence, sent as they are: the report handler
// colours the lamp by them and shows them as strings::Ok and strings::Failed.
inline constexpr const char* kRunOk = "OK";
inline constexpr const char* kRunFailed = "Failed";

}  // namespace quorix
