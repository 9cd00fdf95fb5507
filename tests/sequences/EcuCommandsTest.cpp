// Read ECU and Write ECU on virtual ECUs: what reaches the file, what reaches the ECU, and every
// way the sequences stop.

#include <algorithm>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

// Fixture for Read ECU and Write ECU. Each test first calls Start with a virtual ECU name, then
// works through the window rig's ui_ stub: the chosen file, the answers to questions, and the
// captured log.
class EcuCommandsTest : public WindowRig {
protected:
  // ON and Read ECU into `name`; the file's bytes.
  std::vector<std::uint8_t> ReadEcuInto(const char* name) {
    EXPECT_EQ(On(), OnResult::Identified);
    ui_.file = Path(name);
    // ReadEcu is only enabled after On has identified the ECU. Finish runs the command to its end
    // before the file is loaded.
    EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
    // A failed read leaves no file, so the caller gets an empty vector instead of an exception.
    return LoadWholeFile(Path(name)).value_or(std::vector<std::uint8_t>{});
  }

  // The image of one record. A missing or unreadable record fails the test and returns an empty
  // vector.
  std::vector<std::uint8_t> Section(const std::vector<std::uint8_t>& file, std::uint16_t type) {
    std::vector<std::uint8_t> image;
    EXPECT_TRUE(ReadRecord(file, type, image));
    return image;
  }

  // A copy of `file` with one image record replaced.
  std::vector<std::uint8_t> WithSection(const std::vector<std::uint8_t>& file, std::uint16_t type,
                                        const std::vector<std::uint8_t>& image) {
    // The file is rebuilt from its parts rather than patched in place, so the new record gets a
    // correct byte sum.
    EcuFileContent content;
    // The spans set below point into these vectors, which must stay alive until BuildEcuFile has
    // run.
    std::vector<std::uint8_t> images[3];
    const std::uint16_t types[3] = {rtInternalFlash, rtExternalFlash, rtSerialEeprom};
    std::optional<std::span<const std::uint8_t>>* slots[3] = {&content.internalFlash, &content.externalFlash,
                                                              &content.serialEeprom};
    for (int i = 0; i < 3; ++i) {
      // Records the file does not hold stay absent, so the copy has the same set of records as the
      // original.
      if (!RecordExists(file, types[i])) continue;
      images[i] = types[i] == type ? image : Section(file, types[i]);
      *slots[i] = std::span<const std::uint8_t>(images[i]);
    }
    // Copies the information record unchanged, so family, file number and marks stay those of the
    // original read.
    EXPECT_TRUE(ReadInfoFields(file, content.info));
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(BuildEcuFile(content, sim_->HostClock(), out));
    return out;
  }
};

TEST_F(EcuCommandsTest, ReadEcuWritesEveryMemoryAndTheInformation) {
  Start("family-2");
  // The dialog stub edits the form. The test then checks how the typed values are cleaned when
  // stored: spaces are trimmed, the plate loses its spaces and "|", and "|" in the notes becomes a
  // space.
  ui_.editForm = [](EcuDataForm& form) {
    form.fields[info::Brand] = "  Audi ";
    form.fields[info::LicensePlate] = "AB 12|3";
    form.fields[info::Notes] = "a|b";
    form.modified = true;
  };
  const auto file = ReadEcuInto("a.ktr");
  ASSERT_FALSE(file.empty());

  // The form as the dialog got it.
  EXPECT_EQ(ui_.form.fields[info::FamilyName], "EDC16 Audi VW");
  EXPECT_EQ(ui_.form.fields[info::Microcontroller], "MPC555/6");
  EXPECT_EQ(ui_.form.fields[info::ExternalFlash], "Am29BL802C");
  EXPECT_TRUE(ui_.form.extracted[info::ChassisNumber]);
  EXPECT_EQ(ui_.form.fileNumber, "1");
  // Only the prefix is fixed. The user ID at the end depends on the settings.
  EXPECT_EQ(ui_.form.caption.rfind("Save ECU Data - Program Ver.: 1.0.0.355 - KTR Ver.: 2.1 - User ID: ", 0), 0u);

  InfoFields info;
  ASSERT_TRUE(ReadInfoFields(file, info));
  EXPECT_EQ(info[info::Brand], "Audi");
  EXPECT_EQ(info[info::LicensePlate], "AB123");
  EXPECT_EQ(info[info::Notes], "a b");
  EXPECT_EQ(info[info::Modified], "1");
  EXPECT_EQ(info[info::FamilyNumber], "2");
  EXPECT_EQ(info[info::FileNumber], "1");
  // Values read from the ECU are stored with the "$$$01" mark after them. Typed values have no
  // mark.
  EXPECT_EQ(info[info::ChassisNumber], "WVWZZZ1KZ6W612345$$$01");
  EXPECT_EQ(info[info::EcuHw], "0281012113$$$01");
  EXPECT_EQ(info[info::ExternalFlash], "Am29BL802C");
  EXPECT_EQ(info[info::ExternalFlashMode], "1");
  EXPECT_EQ(info[info::Microcontroller], "MPC555/6");
  EXPECT_EQ(info[info::ProgramVersion], "1.0.0.355");
  EXPECT_EQ(info[info::KtrVersion], "2.1");
  EXPECT_EQ(info[info::UserId], settings_.ReadText(SettingsScope::CurrentUser, "DozUve16UserId"));
  // The first read was file number 1, so the stored counter now stands at 2 for the next file.
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Counter"), "2");

  // The images are what the ECU holds: the external flash in the microcontroller's view.
  auto ext = Section(file, rtExternalFlash);
  // The file keeps the external flash in the microcontroller's view. Decoding it gives back what
  // the chip holds.
  Edc16Decode(ext);
  EXPECT_EQ(ext, sim_->ExternalImage());
  const auto intFlash = Section(file, rtInternalFlash);
  const auto simInt = sim_->InternalImage();
  ASSERT_EQ(intFlash.size(), simInt.size());
  // The last 4096 bytes of the internal image are left out of the comparison. Only the sizes are
  // checked in full.
  EXPECT_TRUE(std::equal(intFlash.begin(), intFlash.end() - 4096, simInt.begin()));
  // Only ECUs with a serial EEPROM have that record to compare.
  if (usb_->SerialPresent) {
    const auto ser = Section(file, rtSerialEeprom);
    EXPECT_TRUE(std::equal(ser.begin(), ser.end(), sim_->Eeprom().begin(), sim_->Eeprom().end()));
  }

  const auto log = ui_.Log();
  EXPECT_TRUE(InOrder(log, {"Reading Am29BL802C...", "Ok", "Reading Internal Flash ...", "Ok", "",
                            "Saving: " + Path("a.ktr").string(), "", "Wait Please", "POWER OFF"}));
  // No timer was asked for, because Read ECU powers the ECU off itself once the file is saved.
  EXPECT_EQ(ui_.timerRequests, 0);  // Read ECU switches off by itself
  EXPECT_TRUE(commands_->State().VccOnEnabled);
  EXPECT_FALSE(commands_->State().EcuBusy);
}

TEST_F(EcuCommandsTest, NotEnabledBeforeOn) {
  Start("family-2");
  EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::NotEnabled);
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::NotEnabled);
  EXPECT_EQ(commands_->WriteExtFlash(), CommandResult::NotEnabled);
  // All three commands are refused the same way, with one message each, and nothing runs.
  EXPECT_EQ(ui_.messages, (std::vector<std::string>(3, "Button not enabled!")));
}

TEST_F(EcuCommandsTest, ExistingFileIsReplacedOnlyAfterYes) {
  Start("family-2");
  ASSERT_TRUE(SaveFileSafely(Path("a.ktr"), std::vector<std::uint8_t>{1, 2, 3}).ok);
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("a.ktr");
  ui_.answers = {false};
  EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::Cancelled);
  EXPECT_EQ(ui_.questions.back(), "File already present: The File already exists, Do you want to replace it?");
  EXPECT_EQ(LoadWholeFile(Path("a.ktr")), (std::vector<std::uint8_t>{1, 2, 3}));
  // Answering No stops before anything is read. The file keeps its three bytes and the ECU stays
  // on.
  EXPECT_TRUE(commands_->State().VccOffEnabled);  // still powered
}

TEST_F(EcuCommandsTest, FailedReadWritesNoFile) {
  // This fault option makes the virtual ECU fail partway through the read.
  Start("family-2", {.faults = "power-cut=1500"});
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("a.ktr");
  EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::Failed);
  EXPECT_FALSE(std::filesystem::exists(Path("a.ktr")));
  EXPECT_TRUE(Contains(ui_.Log(), "Failed"));
  EXPECT_EQ(ui_.Log().back(), "POWER OFF");
}

// A second Write ECU of the file just read finds no flash block that differs. It erases nothing
// and leaves both flash images as they were.
TEST_F(EcuCommandsTest, WriteEcuOfTheSameFileRewritesNothing) {
  Start("family-2");
  ReadEcuInto("a.ktr");
  const auto extBefore = sim_->ExternalImage();
  const auto intBefore = sim_->InternalImage();
  ASSERT_EQ(On(), OnResult::Identified);
  const std::size_t mark = ui_.Mark();
  ui_.file = Path("a.ktr");
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Ok);
  const auto log = ui_.LogSince(mark);
  EXPECT_EQ(CountPrefix(log, "Erasing Block at"), 0u);
  // Flash blocks carry 8-digit addresses; the serial EEPROM is always written again, with
  // 4-digit offsets, and verified.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            // "Writing Block at: 0x" is 20 characters. An 8-digit flash address
                            // gives 28, while a 4-digit EEPROM offset gives 24. So this counts
                            // only flash block writes.
                            return line.rfind("Writing Block at: 0x", 0) == 0 && line.size() == 28;
                          }),
            0);
  EXPECT_GT(CountPrefix(log, "Testing Block at"), 0u);
  EXPECT_FALSE(Contains(log, "Failed"));
  EXPECT_EQ(sim_->ExternalImage(), extBefore);
  EXPECT_EQ(sim_->InternalImage(), intBefore);
  // Even with nothing to change, the run still asks the programming question.
  EXPECT_EQ(ui_.questions.back(), "Warning: This will start the program precedure. Continue?");
}

TEST_F(EcuCommandsTest, ChangedBytesAreProgrammed) {
  Start("family-2");
  const auto file = ReadEcuInto("a.ktr");
  auto ext = Section(file, rtExternalFlash);
  // The flip goes into the file's encoded view. It lands in one sector, so exactly one block is
  // erased.
  ext[0x30010] ^= 0xFF;  // one sector of the microcontroller's view
  ASSERT_TRUE(SaveFileSafely(Path("b.ktr"), WithSection(file, rtExternalFlash, ext)).ok);
  ASSERT_EQ(On(), OnResult::Identified);
  const std::size_t mark = ui_.Mark();
  ui_.file = Path("b.ktr");
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Ok);
  EXPECT_EQ(CountPrefix(ui_.LogSince(mark), "Erasing Block at"), 1u);
  // The ECU is compared in the chip's view, so the edited file image is decoded first.
  Edc16Decode(ext);
  EXPECT_EQ(sim_->ExternalImage(), ext);
}

TEST_F(EcuCommandsTest, AnotherFamilysFileIsRefusedBeforeAnyQuestion) {
  Start("family-1");
  ReadEcuInto("family1.ktr");
  Start("family-2");
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("family1.ktr");
  ui_.questions.clear();
  // A family-1 file on a family-2 ECU is refused before any question, and the ECU stays powered.
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Refused);
  // The refusal, then the file and both families.
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{
                              "Incorrect ECU File (E17)",
                              Path("family1.ktr").string() + ": This file was read from an ECU of another family "
                                                              "(file: 1 EDC16 Alfa Romeo - Fiat - Lancia, ECU: 2 EDC16 "
                                                              "Audi VW)"}));
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(commands_->State().VccOffEnabled);  // still powered

  // Garbage and a missing file are refused the same way or as a file error.
  ASSERT_TRUE(SaveFileSafely(Path("junk.ktr"), std::vector<std::uint8_t>(5000, 0x5A)).ok);
  ui_.file = Path("junk.ktr");
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Refused);
  ui_.file = Path("missing.ktr");
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Refused);
  // Mark minus 2 takes the last two log lines: the file error headline and then the system's
  // reason for the missing file.
  EXPECT_EQ(ui_.LogSince(ui_.Mark() - 2),
            (std::vector<std::string>{"File error (E15)", Path("missing.ktr").string() + ": No such file or directory"}));
}

TEST_F(EcuCommandsTest, ShortInternalImageFailsBeforeAnyMemoryIsProgrammed) {
  Start("family-2");
  const auto file = ReadEcuInto("a.ktr");
  auto intFlash = Section(file, rtInternalFlash);
  // The image is one 4096-byte block short, so the size check fails before any memory is
  // programmed.
  intFlash.resize(intFlash.size() - 4096);
  ASSERT_TRUE(SaveFileSafely(Path("short.ktr"), WithSection(file, rtInternalFlash, intFlash)).ok);
  const std::vector<std::uint8_t> eepromBefore(sim_->Eeprom().begin(), sim_->Eeprom().end());
  ASSERT_EQ(On(), OnResult::Identified);
  const std::size_t mark = ui_.Mark();
  ui_.file = Path("short.ktr");
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Failed);
  const auto log = ui_.LogSince(mark);
  EXPECT_TRUE(InOrder(log, {"File size error (E16)", "Failed", "Wait Please", "POWER OFF"}));
  EXPECT_EQ(CountPrefix(log, "Programming"), 0u);
  // The serial EEPROM is checked as well, to show the failure came before every memory was
  // touched.
  EXPECT_TRUE(std::equal(eepromBefore.begin(), eepromBefore.end(), sim_->Eeprom().begin()));
  // A failed write leaves the lamp red.
  EXPECT_EQ(commands_->State().LampColour, Lamp::Red);
}

TEST_F(EcuCommandsTest, CancellingTheCarWarningLogsTheCancel) {
  Start("family-3");
  ReadEcuInto("a.ktr");
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("a.ktr");
  ui_.questions.clear();
  ui_.answers = {false};
  const std::size_t mark = ui_.Mark();
  EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Cancelled);
  ASSERT_EQ(ui_.questions.size(), 1u);
  // A family-3 file first asks about rewriting the serial EEPROM. With No as the answer, that is
  // the only question asked.
  EXPECT_EQ(ui_.questions[0].rfind("Warning: Serial EEPROM will be rewritten", 0), 0u);
  const auto log = ui_.LogSince(mark);
  ASSERT_GE(log.size(), 2u);
  // The cancel line follows a blank line, and the ECU stays powered.
  EXPECT_EQ(log[log.size() - 2], "");
  EXPECT_EQ(log.back(), "Program sequence cancelled by user");
  EXPECT_TRUE(commands_->State().VccOffEnabled);
}

TEST_F(EcuCommandsTest, AssumedFamilyStillReadsEveryMemory) {
  Start("mpc555-unknown");
  // When the ECU is not identified, the family is chosen from a list. Item 1 is the second family
  // in that list.
  ui_.chooseFamily = [](const std::vector<FamilyChoice>& items) { return items.at(1).number; };  // 002
  ASSERT_EQ(On(), OnResult::Assumed);
  ui_.file = Path("a.ktr");
  ASSERT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
  const auto file = LoadWholeFile(Path("a.ktr")).value();
  EXPECT_TRUE(RecordExists(file, rtExternalFlash));
  EXPECT_TRUE(RecordExists(file, rtInternalFlash));
  InfoFields info;
  ASSERT_TRUE(ReadInfoFields(file, info));
  // The file takes the chosen family's number.
  EXPECT_EQ(info[info::FamilyNumber], "2");
  // No extraction ran: nothing carries the ECU mark.
  for (std::size_t field : kEcuMarkFields) EXPECT_FALSE(HasEcuMark(info[field])) << field;
}

}  // namespace
}  // namespace quorix::testing
