// The commands of the two ECU-file dialogs without their windows: Change File Data and its
// view switch, Get Info From ..., Save Data, the exports, drops and bad files.

#include <algorithm>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/FileIo.h"
#include "sequences/EcuFileCommands.h"
#include "sequences/FileExport.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

// A complete information record as a file might hold it. The fields ending in "$$$01" carry the
// mark of values read from the ECU. The form shows those without the mark and keeps them
// read-only. Modified is "1", and the dates stand as they were saved.
InfoFields StoredFields() {
  InfoFields f;
  f[info::Brand] = "Audi";
  f[info::Model] = "A4";
  f[info::Version] = "2.0 TDI";
  f[info::LicensePlate] = "AB123CD";
  f[info::ChassisNumber] = "WAUZZZ8E$$$01";
  f[info::CustomerName] = "Mario";
  f[info::CustomerSurname] = "Rossi";
  f[info::Date] = "02/01/2026";
  f[info::Time] = "03:04:05";
  f[info::FamilyName] = "EDC16 Audi VW";
  f[info::Notes] = "first\r\nsecond";
  f[info::UserId] = "123-ABCDE";
  f[info::FamilyNumber] = "2";
  f[info::FileNumber] = "7";
  f[info::Modified] = "1";
  f[info::EcuHw] = "0281012113$$$01";
  f[info::EcuSw] = "1037369261";
  f[info::ProgramVersion] = "1.0.0.300";
  f[info::EcuUpgSw] = "";
  f[info::SparePart] = "03G906016GN$$$01";
  f[info::SystemType] = "EDC16C";
  f[info::EngineType] = "R4$$$01";
  f[info::KtrVersion] = "2.0";
  f[info::ExternalFlash] = "Am29BL802C";
  f[info::ExternalFlashMode] = "1";
  f[info::Microcontroller] = "MPC555/6";
  return f;
}

// An ECU file holding only an information record, with no images. It is built on a VirtualClock,
// so no ECU is needed.
std::vector<std::uint8_t> FileWith(const InfoFields& fields) {
  EcuFileContent content;
  content.info = fields;
  VirtualClock clock;
  std::vector<std::uint8_t> file;
  EXPECT_TRUE(BuildEcuFile(content, clock, file));
  return file;
}

TEST(EcuDataFormTest, ChangeFileDataShowsTheFileWithTheMarkedFieldsReadOnly) {
  const Texts texts;
  const EcuDataForm form = FormFromFileInfo(StoredFields(), false, texts);
  EXPECT_EQ(form.caption, "Save ECU Data - Program Ver.: 1.0.0.300 - KTR Ver.: 2.0 - User ID: 123-ABCDE");
  EXPECT_EQ(form.familyNumber, 2u);
  // The mark is stripped for display, and the field is flagged as extracted, which makes it
  // read-only.
  EXPECT_EQ(form.fields[info::ChassisNumber], "WAUZZZ8E");
  EXPECT_TRUE(form.extracted[info::ChassisNumber]);
  EXPECT_EQ(form.fields[info::EcuSw], "1037369261");
  EXPECT_FALSE(form.extracted[info::EcuSw]);
  EXPECT_TRUE(form.extracted[info::EngineType]);
  // An empty field without the mark counts as typed, not as read from the ECU.
  EXPECT_FALSE(form.extracted[info::EcuUpgSw]);
  EXPECT_EQ(form.fields[info::Notes], "first\r\nsecond");
  EXPECT_EQ(form.fields[info::Date], "02/01/2026");
  EXPECT_EQ(form.fields[info::Microcontroller], "MPC555/6");
  EXPECT_TRUE(form.modified);
}

// Only "0" or "1" stored in Modified sets the box. Any other value, empty included, keeps the
// value the form had before. For example, "2" with true before gives true, and "2" with false
// before gives false.
TEST(EcuDataFormTest, ModifiedFollowsOnlyZeroOrOne) {
  const Texts texts;
  const struct {
    const char* stored;
    bool before;
    bool shown;
  } cases[] = {{"0", true, false}, {"1", false, true}, {"2", true, true}, {"2", false, false}, {"", true, true}};
  for (const auto& c : cases) {
    InfoFields fields = StoredFields();
    fields[info::Modified] = c.stored;
    EXPECT_EQ(FormFromFileInfo(fields, c.before, texts).modified, c.shown) << c.stored << " " << c.before;
  }
}

// The cases run in order on one form, so a refused typing leaves whatever the cases before it
// stored.
TEST(EcuDataFormTest, TypingRulesAndReadOnlyFields) {
  const Texts texts;
  EcuDataForm form = FormFromFileInfo(StoredFields(), false, texts);
  const struct {
    std::size_t field;
    const char* typed;
    bool accepted;
    const char* stored;
  } cases[] = {
      {info::Brand, "Al|fa", true, "Al fa"},
      {info::LicensePlate, " A|B 12 ", true, "AB12"},
      {info::EcuSw, "1|2", true, "1 2"},                  // typed before: editable
      {info::ChassisNumber, "X", false, "WAUZZZ8E"},      // read from the ECU
      {info::Date, "tomorrow", false, "02/01/2026"},
      {info::FamilyName, "EDC17", false, "EDC16 Audi VW"},
      {info::Microcontroller, "MPC563", false, "MPC555/6"},
      // A typed value that would read back as one from the ECU.
      {info::SystemType, "X$$$01", false, "EDC16C"},
      {info::EcuSw, "1$$$01", false, "1 2"},
      {info::Brand, "Alfa$$$01", true, "Alfa$$$01"},  // no field of the ECU's: the mark means nothing there
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeIntoField(form, c.field, c.typed) == TypingResult::Typed, c.accepted) << c.field;
    EXPECT_EQ(form.fields[c.field], c.stored) << c.field;
  }
}

// Get Info From takes the customer and vehicle fields and every field typed in this file. What
// this file read from its ECU is kept, along with date, time and family. Values marked in the
// other file come over without their mark when the field here was typed.
TEST(EcuDataFormTest, GetInfoFromTakesTheCustomerAndTheTypedFieldsOnly) {
  const Texts texts;
  InfoFields mine = StoredFields();
  mine[info::EcuSw] = "typed by me";
  mine[info::Modified] = "0";
  EcuDataForm form = FormFromFileInfo(mine, false, texts);

  InfoFields other = StoredFields();
  other[info::Brand] = "Seat";
  other[info::LicensePlate] = "ZZ999";
  other[info::Notes] = "other notes";
  other[info::ChassisNumber] = "OTHERVIN$$$01";
  other[info::EcuSw] = "9999999999$$$01";
  other[info::Date] = "01/01/2000";
  other[info::FamilyName] = "EDC16 Bmw";
  EXPECT_TRUE(TakeInfoFromFile(form, FileWith(other)));
  EXPECT_EQ(form.fields[info::Brand], "Seat");
  EXPECT_EQ(form.fields[info::LicensePlate], "ZZ999");
  EXPECT_EQ(form.fields[info::Notes], "other notes");
  EXPECT_EQ(form.fields[info::ChassisNumber], "WAUZZZ8E");  // read from this ECU: kept
  EXPECT_EQ(form.fields[info::EcuSw], "9999999999");       // typed: taken, without the mark
  EXPECT_FALSE(form.extracted[info::EcuSw]);
  EXPECT_EQ(form.fields[info::Date], "02/01/2026");
  EXPECT_EQ(form.fields[info::FamilyName], "EDC16 Audi VW");
  // Taking information sets Modified, even though this file stored "0".
  EXPECT_TRUE(form.modified);

  // A file whose information record does not read changes nothing.
  const EcuDataForm before = form;
  std::vector<std::uint8_t> damaged = FileWith(other);
  // The file holds only its information record, so flipping its last byte leaves that record
  // unreadable.
  damaged.back() ^= 0x01;
  EXPECT_FALSE(TakeInfoFromFile(form, damaged));
  // A refused take leaves every field as it was before.
  EXPECT_EQ(form.fields, before.fields);
}

class EcuFileCommandsTest : public WindowRig {
protected:
  // EcuFileCommands is built on the rig's commands and window stub, so it runs against the same
  // virtual ECU and log.
  void SetUp() override {
    Start("family-2");
    files_ = std::make_unique<EcuFileCommands>(*commands_, ui_);
  }
  void TearDown() override {
    // Dropped before the base TearDown, so it goes before the commands and stub it was built on.
    files_.reset();
    WindowRig::TearDown();
  }

  // Read ECU into `name` with a brand and a plate typed; the file's bytes.
  std::vector<std::uint8_t> ReadEcuInto(const char* name) {
    EXPECT_EQ(On(), OnResult::Identified);
    ui_.file = Path(name);
    ui_.editForm = [](EcuDataForm& form) {
      form.fields[info::Brand] = "VW";
      form.fields[info::LicensePlate] = "AB 123";
    };
    EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
    return LoadWholeFile(Path(name)).value_or(std::vector<std::uint8_t>{});
  }

  InfoFields FieldsOf(const char* name) {
    InfoFields fields;
    EXPECT_TRUE(ReadInfoFields(LoadWholeFile(Path(name)).value_or(std::vector<std::uint8_t>{}), fields));
    return fields;
  }

  std::unique_ptr<EcuFileCommands> files_;
};

// Save Data rewrites only the information record. Everything before that record stays byte for
// byte the same, and so do the facts of the reading: date, time, user, file number, versions,
// family and marked fields.
TEST_F(EcuFileCommandsTest, SaveDataRewritesTheRecordAndKeepsTheImagesAndTheReadingFacts) {
  const auto before = ReadEcuInto("golf.ktr");
  const InfoFields old = FieldsOf("golf.ktr");
  ASSERT_TRUE(files_->LoadEcuFileInfo(Path("golf.ktr")));
  auto form = files_->ChangeFileDataForm(false);
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->extracted[info::EcuHw]);
  ASSERT_EQ(TypeIntoField(*form, info::Brand, "Volkswagen"), TypingResult::Typed);
  ASSERT_EQ(TypeIntoField(*form, info::LicensePlate, "XY 9|87"), TypingResult::Typed);
  form->modified = true;
  EXPECT_EQ(files_->SaveData(*form), CommandResult::Ok);

  const auto after = LoadWholeFile(Path("golf.ktr")).value();
  std::vector<std::uint8_t> imagesBefore, imagesAfter;
  ASSERT_TRUE(CopyBeforeInfo(before, imagesBefore));
  ASSERT_TRUE(CopyBeforeInfo(after, imagesAfter));
  EXPECT_EQ(imagesAfter, imagesBefore);
  const InfoFields changed = FieldsOf("golf.ktr");
  EXPECT_EQ(changed[info::Brand], "Volkswagen");
  // "XY 9|87" is stored as "XY987", because a plate loses its spaces and "|".
  EXPECT_EQ(changed[info::LicensePlate], "XY987");
  EXPECT_EQ(changed[info::Modified], "1");
  for (const std::size_t kept : {info::Date, info::Time, info::UserId, info::FileNumber, info::ProgramVersion,
                                 info::ExternalFlashMode, info::FamilyNumber, info::EcuHw, info::ChassisNumber})
    EXPECT_EQ(changed[kept], old[kept]) << kept;
  EXPECT_TRUE(HasEcuMark(changed[info::EcuHw]));
  // The dialog shows the file as it is now.
  EXPECT_EQ(files_->Info().fields[info::Brand], "Volkswagen");
  // The file is saved through a temporary file, and only the finished file remains in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);  // no temporary left
}

// The file is saved with no family and every ECU field typed. UpdatedData fills the family, chips
// and ECU fields back in as extracted, from the ECU the program identified. OriginalData restores
// exactly what was shown, and saving after UpdatedData stores family 2 with marked values.
TEST_F(EcuFileCommandsTest, UpdatedThenOriginalGivesBackWhatWasShownAndSavingKeepsTheIdentifiedFamily) {
  ReadEcuInto("golf.ktr");
  // The file as another program might have left it: no family, nothing read from the ECU.
  ASSERT_TRUE(files_->LoadEcuFileInfo(Path("golf.ktr")));
  EcuDataForm bare = *files_->ChangeFileDataForm(false);
  bare.familyNumber = 0;
  bare.fields[info::FamilyName] = "-Unknown-";
  bare.fields[info::Microcontroller].clear();
  bare.fields[info::ExternalFlash].clear();
  for (const std::size_t field : kEcuMarkFields) {
    bare.extracted[field] = false;
    bare.fields[field] = "typed " + std::to_string(field);
  }
  // Writes the stripped form straight into the file, bypassing the dialog commands, so it can be
  // loaded back as a file without these facts.
  ASSERT_EQ(ChangeEcuFileInfo(Path("golf.ktr"), bare, sim_->HostClock()).status, InfoChangeStatus::Saved);
  ASSERT_TRUE(files_->LoadEcuFileInfo(Path("golf.ktr")));

  EcuDataForm form = *files_->ChangeFileDataForm(false);
  const EcuDataForm shown = form;
  files_->UpdatedData(form);
  EXPECT_EQ(form.familyNumber, 2u);
  EXPECT_EQ(form.fields[info::FamilyName], "EDC16 Audi VW");
  EXPECT_EQ(form.fields[info::Microcontroller], "MPC555/6");
  EXPECT_EQ(form.fields[info::ExternalFlash], "Am29BL802C");
  EXPECT_EQ(form.fields[info::EcuHw], "0281012113");
  EXPECT_TRUE(form.extracted[info::EcuHw]);

  // Fields, flags and family number all return to the form as shown before UpdatedData.
  files_->OriginalData(form);
  EXPECT_EQ(form.familyNumber, shown.familyNumber);
  EXPECT_EQ(form.fields, shown.fields);
  EXPECT_EQ(form.extracted, shown.extracted);

  files_->UpdatedData(form);
  EXPECT_EQ(files_->SaveData(form), CommandResult::Ok);
  const InfoFields saved = FieldsOf("golf.ktr");
  EXPECT_EQ(saved[info::FamilyNumber], "2");
  EXPECT_EQ(saved[info::EcuHw], "0281012113$$$01");
}

// The first export proposes the ECU file's own name, "golf", in the default folder for internal
// images. Each export kind remembers its own folder, and the name proposed is the last one used.
TEST_F(EcuFileCommandsTest, ExportsProposeTheLastNameRememberTheFolderAndAskBeforeReplacing) {
  const auto file = ReadEcuInto("golf.ktr");
  ASSERT_TRUE(files_->LoadEcuFileInfo(Path("golf.ktr")));
  std::filesystem::create_directories(Path("images"));
  ui_.file = Path("images") / "first.mpc";
  ui_.choices.clear();
  ui_.messages.clear();
  EXPECT_EQ(files_->Export(rtInternalFlash), CommandResult::Ok);
  ASSERT_EQ(ui_.choices.size(), 1u);
  EXPECT_EQ(ui_.choices[0].proposedName, "golf");
  EXPECT_EQ(ui_.choices[0].defaultExtension, "mpc");
  EXPECT_EQ(ui_.choices[0].filter, "Micro Files ( *.mpc ) |*.mpc");
  // Nothing has been exported yet, so each kind starts from its own folder under the program's
  // directory.
  EXPECT_EQ(ui_.choices[0].directory, dir_ / "555");
  std::vector<std::uint8_t> image;
  ReadRecord(file, rtInternalFlash, image);
  EXPECT_EQ(LoadWholeFile(Path("images") / "first.mpc").value(), image);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"File Saved Successfully"});

  // The next export proposes the name just used, in the folder just used; No keeps the file.
  ui_.answers = {false};
  ui_.questions.clear();
  // ui_.file still names first.mpc, which now exists. The replace question comes up, and No
  // cancels the serial EEPROM export without touching that file.
  EXPECT_EQ(files_->Export(rtSerialEeprom), CommandResult::Cancelled);
  ASSERT_EQ(ui_.choices.size(), 2u);
  EXPECT_EQ(ui_.choices[1].proposedName, "first");
  EXPECT_EQ(ui_.choices[1].directory, dir_ / "E2P");  // each kind keeps its own folder
  EXPECT_EQ(ui_.questions,
            std::vector<std::string>{"File already present: The File already exists, Do you want to replace it?"});
  EXPECT_EQ(LoadWholeFile(Path("images") / "first.mpc").value(), image);
  ui_.file = Path("second.mpc");
  EXPECT_EQ(files_->Export(rtInternalFlash), CommandResult::Ok);
  // The internal flash kind now proposes the folder its last export went to.
  EXPECT_EQ(ui_.choices.back().directory, Path("images"));
}

// Only a single dropped path that is an existing .ktr file is taken, in any letter case. Each
// refusal says why, with the same headline and path-and-reason line that ChangeFile uses.
TEST_F(EcuFileCommandsTest, DropTakesExactlyOneExistingKtrFile) {
  ReadEcuInto("golf.ktr");
  std::filesystem::copy_file(Path("golf.ktr"), Path("upper.KTR"));
  std::filesystem::copy_file(Path("golf.ktr"), Path("golf.bin"));
  std::filesystem::create_directories(Path("folder.ktr"));
  const std::string notValid = "File not valid! (E20)";
  // The refusal, then the file and why.
  const struct {
    std::vector<std::string> names;
    CommandResult result;
    std::vector<std::string> messages;
  } cases[] = {
      {{"upper.KTR"}, CommandResult::Ok, {}},
      {{"golf.ktr"}, CommandResult::Ok, {}},
      {{"golf.ktr", "upper.KTR"}, CommandResult::Refused, {"Drag and drop only one file at a time!"}},
      {{"golf.bin"}, CommandResult::Refused, {notValid, Path("golf.bin").string() + ": not an ECU file"}},
      {{"folder.ktr"}, CommandResult::Refused, {notValid, Path("folder.ktr").string() + ": is a directory"}},
      {{"gone.ktr"}, CommandResult::Refused, {notValid, Path("gone.ktr").string() + ": No such file or directory"}},
  };
  for (const auto& c : cases) {
    ui_.messages.clear();
    std::vector<std::filesystem::path> paths;
    for (const auto& name : c.names) paths.push_back(Path(name.c_str()));
    EXPECT_EQ(files_->Drop(paths), c.result) << c.names.front();
    EXPECT_EQ(ui_.messages, c.messages) << c.names.front();
  }
}

TEST_F(EcuFileCommandsTest, BadFilesLoadNothingAndLeaveTheCommandsUsable) {
  ReadEcuInto("golf.ktr");
  const auto good = LoadWholeFile(Path("golf.ktr")).value();
  auto hostile = good;
  // Bytes 12 to 15 hold the first record's little-endian payload length. These values make it
  // 0x7FFFFFFF, far beyond the file's size.
  hostile[12] = hostile[13] = hostile[14] = 0xFF;  // the first record's payload length
  hostile[15] = 0x7F;
  // The file is cut in half, so a record ends partway through its payload.
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  const std::vector<std::uint8_t> notEcu(4096, 0x5A);
  ASSERT_TRUE(SaveFileSafely(Path("hostile.ktr"), hostile).ok);
  ASSERT_TRUE(SaveFileSafely(Path("truncated.ktr"), truncated).ok);
  ASSERT_TRUE(SaveFileSafely(Path("random.ktr"), notEcu).ok);
  ASSERT_TRUE(SaveFileSafely(Path("empty.ktr"), std::vector<std::uint8_t>{}).ok);
  std::filesystem::create_directories(Path("folder.ktr"));
  // Each one says why, as quorix-cli info does.
  const std::string notValid = "File not valid! (E20)", fileError = "File error (E15)";
  const struct {
    const char* name;
    std::string headline;
    std::string reason;
  } cases[] = {
      {"hostile.ktr", notValid, "no readable information record"},
      {"truncated.ktr", notValid, "no readable information record (External Flash: cut short)"},
      {"random.ktr", notValid, "not an ECU file"},
      {"empty.ktr", notValid, "empty file"},
      {"gone.ktr", fileError, "No such file or directory"},
      {"folder.ktr", fileError, "is a directory"},
  };
  for (const auto& c : cases) {
    ui_.messages.clear();
    ui_.file = Path(c.name);
    // Every bad file is refused, and its reason is given after the headline.
    EXPECT_EQ(files_->ChangeFile(), CommandResult::Refused) << c.name;
    EXPECT_EQ(ui_.messages, (std::vector<std::string>{c.headline, Path(c.name).string() + ": " + c.reason})) << c.name;
    EXPECT_FALSE(files_->Info().loaded);
    EXPECT_TRUE(files_->Info().lines.empty());
    // The name stays that of the refused file while nothing is loaded. So Export and Change File
    // Data are refused until a file does load.
    EXPECT_EQ(files_->FileName(), Path(c.name));
    ui_.messages.clear();
    EXPECT_EQ(files_->Export(rtExternalFlash), CommandResult::NotEnabled);
    EXPECT_FALSE(files_->ChangeFileDataForm(false));
    // One "Button not enabled!" is shown for the export and one for the form.
    EXPECT_EQ(ui_.messages, std::vector<std::string>(2, "Button not enabled!"));
  }
  // Refusing a file never writes to it.
  EXPECT_EQ(LoadWholeFile(Path("hostile.ktr")).value(), hostile);  // nothing written over
  ui_.file = Path("golf.ktr");
  // After every refusal, a good file still loads, and its exports are enabled again.
  EXPECT_EQ(files_->ChangeFile(), CommandResult::Ok);
  EXPECT_TRUE(files_->Info().exportExternalFlash);
}

}  // namespace
}  // namespace quorix::testing
