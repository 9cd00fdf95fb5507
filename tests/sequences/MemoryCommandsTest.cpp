// The six single-memory commands on virtual ECUs.

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

// Fixture over WindowRig with two helpers: one powers a simulator profile up to an identified ECU,
// the other writes ECU files that carry a serial EEPROM image.
class MemoryCommandsTest : public WindowRig {
protected:
  // Requires On() to identify the ECU, then clears ui_.questions so each test's question checks
  // only see what its own commands asked.
  void PowerOn(const char* profile) {
    Start(profile);
    ASSERT_EQ(On(), OnResult::Identified);
    ui_.questions.clear();
  }

  // An ECU file holding `ser` as its serial EEPROM image and the family number `family`.
  void SaveEcuFileWithEeprom(const char* name, const std::vector<std::uint8_t>& ser, const char* family) {
    // The file holds only the serial EEPROM record and the family number; the span points into
    // `ser`, which stays alive until SaveEcuFile returns inside this call.
    EcuFileContent content;
    content.serialEeprom = std::span<const std::uint8_t>(ser);
    content.info[info::FamilyNumber] = family;
    ASSERT_TRUE(SaveEcuFile(Path(name), content, sim_->HostClock()).ok);
  }
};

TEST_F(MemoryCommandsTest, ReadExternalFlashThenAutomaticOff) {
  PowerOn("family-2");
  ui_.file = Path("a.bin");
  // The read returns Started because its work runs on a worker; FinishWorker lets that worker end
  // before the file and log are checked.
  ASSERT_EQ(commands_->ReadExtFlash(), CommandResult::Started);
  FinishWorker();
  // With the EDC16 option the raw file holds the chip's own view.
  EXPECT_EQ(LoadWholeFile(Path("a.bin")), sim_->ExternalImage());
  // The blank line, "Wait Please" and "POWER OFF" come from the automatic OFF that follows the
  // read, after its "Ok".
  const auto log = ui_.Log();
  EXPECT_TRUE(InOrder(log, {"Reading Am29BL802C...", "Saving: " + Path("a.bin").string(), "Ok", "", "Wait Please",
                            "POWER OFF"}));
  // ON, the read (ended by its worker) and the automatic OFF.
  EXPECT_EQ(ui_.JobEnds(), (std::vector<bool>{true, true, true}));
  // After the automatic OFF the lamp keeps the green set by the read's "Ok" report, and ON is
  // enabled again.
  EXPECT_EQ(commands_->State().LampColour, Lamp::Green);
  EXPECT_TRUE(commands_->State().VccOnEnabled);
}

TEST_F(MemoryCommandsTest, RawExternalImageRoundTrip) {
  PowerOn("family-2");
  ui_.file = Path("a.bin");
  ASSERT_EQ(commands_->ReadExtFlash(), CommandResult::Started);
  FinishWorker();
  // One byte inside the image gets its low four bits flipped, at offset 0x50000, well inside the
  // 1048576 bytes the external size check expects.
  auto image = LoadWholeFile(Path("a.bin")).value();
  image[0x50000] ^= 0x0F;
  ASSERT_TRUE(SaveFileSafely(Path("b.bin"), image).ok);
  // The read's automatic OFF left the ECU unpowered, so ON must run again before the write; this
  // is why six jobs end.
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("b.bin");
  ASSERT_EQ(commands_->WriteExtFlash(), CommandResult::Started);
  FinishWorker();
  EXPECT_EQ(ui_.JobEnds(), (std::vector<bool>(6, true)));  // ON, read, OFF, ON, write, OFF
  EXPECT_EQ(sim_->ExternalImage(), image);
}

TEST_F(MemoryCommandsTest, ExternalFlashFromAnEcuFileIsProgrammedUnchanged) {
  PowerOn("family-2");
  ui_.file = Path("a.ktr");
  ASSERT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
  const auto file = LoadWholeFile(Path("a.ktr")).value();
  std::vector<std::uint8_t> ext;
  // The external flash record is taken from the ECU file written by ReadEcu, and bit 0 of its byte
  // at 0x10 is flipped.
  ASSERT_TRUE(ReadRecord(file, rtExternalFlash, ext));
  ext[0x10] ^= 0x01;
  EcuFileContent content;
  content.externalFlash = std::span<const std::uint8_t>(ext);
  ASSERT_TRUE(SaveEcuFile(Path("b.ktr"), content, sim_->HostClock()).ok);

  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("b.ktr");
  ASSERT_EQ(commands_->WriteExtFlash(), CommandResult::Started);
  FinishWorker();
  // The chip must end up holding the edited record passed through Edc16Decode; any other change
  // made by the write would show in this comparison.
  Edc16Decode(ext);
  EXPECT_EQ(sim_->ExternalImage(), ext);
}

// The size check runs before any question: 0x1000 gives 4096 bytes against 1048576, so the command
// is refused, nothing is asked, and the ECU stays powered with a grey lamp.
TEST_F(MemoryCommandsTest, WrongExternalSizeIsRefusedBeforeTheQuestion) {
  PowerOn("family-2");
  ASSERT_TRUE(SaveFileSafely(Path("small.bin"), std::vector<std::uint8_t>(0x1000, 0xFF)).ok);
  ui_.file = Path("small.bin");
  const std::size_t mark = ui_.Mark();
  EXPECT_EQ(commands_->WriteExtFlash(), CommandResult::Refused);
  EXPECT_EQ(ui_.LogSince(mark),
            (std::vector<std::string>{"", Path("small.bin").string(), "File size error (E16)",
                                      Path("small.bin").string() + ": expected 1048576 bytes, found 4096"}));
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(commands_->State().VccOffEnabled);
  EXPECT_EQ(commands_->State().LampColour, Lamp::Grey);
}

// For the internal flash the confirmation is asked first and only then is the size found wrong:
// 4096 bytes against 462848.
TEST_F(MemoryCommandsTest, WrongInternalSizeIsRefusedAfterTheQuestion) {
  PowerOn("family-2");
  ASSERT_TRUE(SaveFileSafely(Path("small.mpc"), std::vector<std::uint8_t>(0x1000, 0xFF)).ok);
  ui_.file = Path("small.mpc");
  EXPECT_EQ(commands_->WriteIntFlash(), CommandResult::Refused);
  EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Warning: This will start the program precedure. Continue?"}));
  // Mark() minus two selects the last two log lines.
  EXPECT_EQ(ui_.LogSince(ui_.Mark() - 2),
            (std::vector<std::string>{"File size error (E16)",
                                      Path("small.mpc").string() + ": expected 462848 bytes, found 4096"}));
}

// The answers pass the first question and refuse the bulk-erase one, so the command ends Cancelled
// before the 4096-byte file could be refused for its size.
TEST_F(MemoryCommandsTest, BulkEraseAsksOnceMore) {
  PowerOn("family-2");
  commands_->SetBulkErase(true);
  ASSERT_TRUE(SaveFileSafely(Path("small.mpc"), std::vector<std::uint8_t>(0x1000, 0xFF)).ok);
  ui_.file = Path("small.mpc");
  ui_.answers = {true, false};
  EXPECT_EQ(commands_->WriteIntFlash(), CommandResult::Cancelled);
  ASSERT_EQ(ui_.questions.size(), 2u);
  EXPECT_EQ(ui_.questions[1], "Warning: Bulk Erase Option enabled. Continue?");
  EXPECT_EQ(ui_.Log().back(), "Program sequence cancelled by user");
}

// The truck warning is the first question and the confirmation the second; rfind with position 0
// tests for a prefix, and the No given at the confirmation cancels the write.
TEST_F(MemoryCommandsTest, TruckEepromWarningComesBeforeTheConfirmation) {
  PowerOn("family-131");
  SaveEcuFileWithEeprom("truck.ktr", std::vector<std::uint8_t>(usb_->SerialSize, 0x5A), "131");
  ui_.file = Path("truck.ktr");
  ui_.answers = {true, false};
  EXPECT_EQ(commands_->WriteSerial(), CommandResult::Cancelled);
  ASSERT_EQ(ui_.questions.size(), 2u);
  EXPECT_EQ(ui_.questions[0].rfind("Warning: If the Serial EEPROM will be rewritten, the truck", 0), 0u);
  EXPECT_EQ(ui_.questions[1], "Warning: This will start the program precedure. Continue?");
}

// The image is one byte short of usb_->SerialSize; it is refused without any question, so the
// serial size is checked before asking.
TEST_F(MemoryCommandsTest, SerialImageOfTheWrongSizeIsRefused) {
  PowerOn("family-3");
  SaveEcuFileWithEeprom("small.ktr", std::vector<std::uint8_t>(usb_->SerialSize - 1, 0x5A), "3");
  ui_.file = Path("small.ktr");
  EXPECT_EQ(commands_->WriteSerial(), CommandResult::Refused);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_EQ(ui_.LogSince(ui_.Mark() - 2),
            (std::vector<std::string>{"File size error (E16)",
                                      Path("small.ktr").string() + ": Serial EEPROM: expected " +
                                          std::to_string(usb_->SerialSize) + " bytes, found " +
                                          std::to_string(usb_->SerialSize - 1)}));
}

// A destination where no file can be created is found before anything is read.
TEST_F(MemoryCommandsTest, AnUnwritableDestinationIsRefusedBeforeTheRead) {
  PowerOn("family-2");
  // The system's own words for a folder that cannot be made there.
#ifdef _WIN32
  const std::string reason = "File not found";
#else
  // The expected reason is the system's message for a missing path, which differs between Windows
  // and other systems.
  const std::string reason = "No such file or directory";
#endif
  ui_.file = "/proc/x.bin";
  EXPECT_EQ(commands_->ReadExtFlash(), CommandResult::Refused);
  EXPECT_EQ(ui_.LogSince(ui_.Mark() - 2),
            (std::vector<std::string>{"File path error (E18)", "/proc/x.bin: " + reason}));
  // No "Reading" line means the destination was rejected before any memory read began, for both
  // the raw read and the ECU read.
  EXPECT_EQ(CountPrefix(ui_.Log(), "Reading"), 0u);
  ui_.file = "/proc/x.ktr";
  EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::Refused);
  EXPECT_EQ(ui_.Log().back(), "/proc/x.ktr: " + reason);
  EXPECT_EQ(CountPrefix(ui_.Log(), "Reading"), 0u);
  EXPECT_TRUE(commands_->State().VccOffEnabled);  // still powered, nothing started
}

// An existing one-byte file is replaced only after a Yes; answering No cancels and leaves the byte
// 7 in place.
TEST_F(MemoryCommandsTest, ReplacingAnImageFileNeedsYes) {
  PowerOn("family-2");
  ASSERT_TRUE(SaveFileSafely(Path("a.mpc"), std::vector<std::uint8_t>{7}).ok);
  ui_.file = Path("a.mpc");
  ui_.answers = {false};
  EXPECT_EQ(commands_->ReadIntFlash(), CommandResult::Cancelled);
  EXPECT_EQ(LoadWholeFile(Path("a.mpc")), (std::vector<std::uint8_t>{7}));
}

TEST_F(MemoryCommandsTest, CommandsOfMemoriesTheEcuLacksAreNotEnabled) {
  PowerOn("family-8");  // no external flash
  EXPECT_FALSE(commands_->State().ExtFlashEnabled);
  ui_.file = Path("a.bin");
  // The guard answers NotEnabled and shows the one message, even though a destination file is
  // already set.
  EXPECT_EQ(commands_->ReadExtFlash(), CommandResult::NotEnabled);
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Button not enabled!"}));
}

}  // namespace
}  // namespace quorix::testing
