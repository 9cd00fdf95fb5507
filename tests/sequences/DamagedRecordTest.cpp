// An ECU file whose image record fails its byte sum is never programmed: not by Write ECU, whichever
// record is damaged, and not by the single-memory writes that take their image from an ECU file.

#include <algorithm>
#include <cstring>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "sequences/InputFiles.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

// The header of the first record of `type`: 4 bytes magic, 16-bit type, 16-bit mode, 32-bit data
// length, 32-bit payload length, 32-bit byte sum, then the payload.
std::size_t RecordAt(const std::vector<std::uint8_t>& file, std::uint16_t type) {
  std::size_t at = 0;
  while (at + 20 <= file.size()) {
    const auto recordType = static_cast<std::uint16_t>(file[at + 4] | file[at + 5] << 8);
    if (recordType == type) return at;
    std::uint32_t payload = 0;
    std::memcpy(&payload, &file[at + 12], 4);  // little-endian, as the machine
    at += 20 + payload;
  }
  ADD_FAILURE() << "no record of type " << type;
  return 0;
}

struct MemoryContents {
  std::vector<std::uint8_t> ext, intFlash, eeprom;
  bool operator==(const MemoryContents&) const = default;
};

class DamagedRecordTest : public WindowRig {
protected:
  // A family-2 ECU, switched on, and an ECU file for it whose three images all differ from what
  // the ECU holds, so that any programming would show.
  void SetUp() override {
    Start("family-2");
    ASSERT_EQ(On(), OnResult::Identified);
    before_ = Now();
    std::vector<std::uint8_t> ext = before_.ext;
    Edc16Encode(ext);  // files hold the microcontroller's view
    std::vector<std::uint8_t> intFlash = sim_->InternalImage();
    std::vector<std::uint8_t> eeprom = before_.eeprom;
    ext[0x30010] ^= 0xFF;
    intFlash[0x10010] ^= 0xFF;
    eeprom[0x100] ^= 0xFF;
    EcuFileContent content;
    content.externalFlash = std::span<const std::uint8_t>(ext);
    content.internalFlash = std::span<const std::uint8_t>(intFlash);
    content.serialEeprom = std::span<const std::uint8_t>(eeprom);
    content.info[info::FamilyNumber] = "2";
    ASSERT_TRUE(BuildEcuFile(content, sim_->HostClock(), file_));
    // Sound apart from what each case damages: every image reads back with the size the ECU needs.
    const std::pair<std::uint16_t, std::size_t> sizes[] = {{rtExternalFlash, usb_->ExtFlash->Size},
                                                           {rtInternalFlash, intFlash.size()},
                                                           {rtSerialEeprom, usb_->SerialSize}};
    for (const auto& [type, size] : sizes) {
      std::vector<std::uint8_t> image;
      ASSERT_EQ(ReadRecordStatus(file_, type, image), RecordStatus::Ok) << type;
      ASSERT_EQ(image.size(), size) << type;
    }
  }

  MemoryContents Now() {
    return {sim_->ExternalImage(), sim_->InternalImage(), {sim_->Eeprom().begin(), sim_->Eeprom().end()}};
  }

  // The file with one bit of the byte sum of its `type` record flipped, saved as bad.ktr.
  void SaveDamaged(std::uint16_t type) {
    std::vector<std::uint8_t> bad = file_;
    bad[RecordAt(bad, type) + 16] ^= 0x01;
    std::vector<std::uint8_t> image;
    ASSERT_EQ(ReadRecordStatus(bad, type, image), RecordStatus::BadByteSum);
    ASSERT_TRUE(SaveFileSafely(Path("bad.ktr"), bad).ok);
    ui_.file = Path("bad.ktr");
  }

  MemoryContents before_;
  std::vector<std::uint8_t> file_;
};

const std::pair<const char*, std::uint16_t> kDamaged[] = {
    {"external flash", rtExternalFlash},
    {"internal flash", rtInternalFlash},
    {"serial EEPROM", rtSerialEeprom},
};

TEST_F(DamagedRecordTest, WriteEcuFailsAndProgramsNothing) {
  for (const auto& [what, type] : kDamaged) {
    SCOPED_TRACE(what);
    if (!usb_->TargetReady) {
      ASSERT_EQ(On(), OnResult::Identified);
    }
    SaveDamaged(type);
    const std::size_t mark = ui_.Mark();
    EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Failed);
    const auto log = ui_.LogSince(mark);
    EXPECT_TRUE(InOrder(log, {"Failed", "Wait Please", "POWER OFF"}));
    EXPECT_EQ(CountPrefix(log, "Programming"), 0u);
    EXPECT_EQ(commands_->State().LampColour, Lamp::Red);
    EXPECT_TRUE(Now() == before_) << "a memory was programmed";
  }
}

TEST_F(DamagedRecordTest, SingleMemoryWritesRefuseTheImage) {
  const std::pair<std::uint16_t, CommandResult (MainCommands::*)()> commands[] = {
      {rtExternalFlash, &MainCommands::WriteExtFlash},
      {rtInternalFlash, &MainCommands::WriteIntFlash},
      {rtSerialEeprom, &MainCommands::WriteSerial},
  };
  for (const auto& [type, command] : commands) {
    SCOPED_TRACE(type);
    SaveDamaged(type);
    const CommandResult result = ((*commands_).*command)();
    if (result == CommandResult::Started) FinishWorker();
    EXPECT_EQ(result, CommandResult::Refused);
    // Its size is right: the file is not valid, it has no size error.
    EXPECT_EQ(ui_.LogSince(ui_.Mark() - 2),
              (std::vector<std::string>{"File not valid! (E20)", Path("bad.ktr").string() + ": " +
                                                                     MemoryName(type, Texts()) +
                                                                     ": record damaged (wrong byte sum)"}));
    EXPECT_TRUE(Now() == before_) << "a memory was programmed";
  }
}

// Each way a record can be unfit, for each memory: found before the first question, told by the
// error line and the line naming the file and the record, nothing programmed.
TEST_F(DamagedRecordTest, EveryRecordIsCheckedBeforeTheFirstQuestion) {
  enum class Damage { ByteSum, Stream, Missing, Short };
  const std::pair<Damage, const char*> damages[] = {{Damage::ByteSum, "record damaged (wrong byte sum)"},
                                                     {Damage::Stream, "record damaged ("},
                                                     {Damage::Missing, "record missing"},
                                                     {Damage::Short, "expected "}};
  const std::pair<std::uint16_t, CommandResult (MainCommands::*)()> singles[] = {
      {rtExternalFlash, &MainCommands::WriteExtFlash},
      {rtInternalFlash, &MainCommands::WriteIntFlash},
      {rtSerialEeprom, &MainCommands::WriteSerial},
  };
  for (const auto& [damage, detail] : damages) {
    for (const auto& [type, single] : singles) {
      SCOPED_TRACE(std::to_string(static_cast<int>(damage)) + " of record " + std::to_string(type));
      std::vector<std::uint8_t> bad;
      if (damage == Damage::ByteSum || damage == Damage::Stream) {
        bad = file_;
        const std::size_t at = RecordAt(bad, type);
        if (damage == Damage::ByteSum) bad[at + 16] ^= 0x01;
        for (std::size_t i = at + 60; damage == Damage::Stream && i < at + 100; ++i) bad[i] ^= 0x5A;
      } else {
        // The file rebuilt without the record, or with its image one block short.
        std::vector<std::uint8_t> images[3];
        const std::uint16_t types[] = {rtExternalFlash, rtInternalFlash, rtSerialEeprom};
        EcuFileContent content;
        content.info[info::FamilyNumber] = "2";
        for (int i = 0; i < 3; ++i) {
          ASSERT_TRUE(ReadRecord(file_, types[i], images[i]));
          if (types[i] == type && damage == Damage::Short) images[i].resize(images[i].size() - 16);
          if (types[i] == type && damage == Damage::Missing) continue;
          const std::span<const std::uint8_t> image(images[i]);
          (i == 0 ? content.externalFlash : i == 1 ? content.internalFlash : content.serialEeprom) = image;
        }
        ASSERT_TRUE(BuildEcuFile(content, sim_->HostClock(), bad));
      }
      ASSERT_TRUE(SaveFileSafely(Path("bad.ktr"), bad).ok);
      ui_.file = Path("bad.ktr");
      const std::string prefix = Path("bad.ktr").string() + ": " + MemoryName(type, Texts()) + ": " + detail;
      // Only a wrong size is a size error.
      const std::string headline = damage == Damage::Short ? "File size error (E16)" : "File not valid! (E20)";

      if (!usb_->TargetReady) {
        ASSERT_EQ(On(), OnResult::Identified);
      }
      ui_.questions.clear();
      const std::size_t mark = ui_.Mark();
      EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Failed);
      auto log = ui_.LogSince(mark);
      EXPECT_TRUE(ui_.questions.empty()) << ui_.questions.front();
      const auto error = std::find(log.begin(), log.end(), headline);
      ASSERT_NE(error, log.end());
      ASSERT_NE(error + 1, log.end());
      EXPECT_EQ((error + 1)->rfind(prefix, 0), 0u) << *(error + 1);
      EXPECT_TRUE(InOrder(log, {headline, "Failed", "Wait Please", "POWER OFF"}));

      // A single-memory write from the file: refused before its question too.
      ASSERT_EQ(On(), OnResult::Identified);
      ui_.questions.clear();
      const CommandResult result = ((*commands_).*single)();
      if (result == CommandResult::Started) FinishWorker();
      EXPECT_EQ(result, CommandResult::Refused);
      EXPECT_TRUE(ui_.questions.empty()) << ui_.questions.front();
      log = ui_.Log();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], headline);
      EXPECT_EQ(log.back().rfind(prefix, 0), 0u) << log.back();
      EXPECT_TRUE(Now() == before_) << "a memory was programmed";
    }
  }
}

// A section of another family's ECU file is written only after a Warning question that names
// both families; No cancels, Yes goes on to the usual questions.
TEST_F(DamagedRecordTest, AnotherFamilysSectionNeedsYes) {
  std::vector<std::uint8_t> images[3];
  const std::uint16_t types[] = {rtExternalFlash, rtInternalFlash, rtSerialEeprom};
  EcuFileContent content;
  content.info[info::FamilyNumber] = "3";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ReadRecord(file_, types[i], images[i]));
  content.externalFlash = std::span<const std::uint8_t>(images[0]);
  content.internalFlash = std::span<const std::uint8_t>(images[1]);
  content.serialEeprom = std::span<const std::uint8_t>(images[2]);
  ASSERT_TRUE(SaveEcuFile(Path("bmw.ktr"), content, sim_->HostClock()).ok);
  ui_.file = Path("bmw.ktr");
  const std::string question =
      "Warning: This file was read from an ECU of another family (file: 3 EDC16 Bmw, ECU: 2 EDC16 Audi VW). "
      "Continue?";
  for (auto command : {&MainCommands::WriteExtFlash, &MainCommands::WriteIntFlash, &MainCommands::WriteSerial}) {
    ui_.questions.clear();
    ui_.answers = {false};
    EXPECT_EQ(((*commands_).*command)(), CommandResult::Cancelled);
    EXPECT_EQ(ui_.questions, (std::vector<std::string>{question}));
    EXPECT_EQ(ui_.Log().back(), "Program sequence cancelled by user");

    ui_.questions.clear();
    ui_.answers = {true, false};
    EXPECT_EQ(((*commands_).*command)(), CommandResult::Cancelled);
    ASSERT_EQ(ui_.questions.size(), 2u);
    EXPECT_EQ(ui_.questions[0], question);
    EXPECT_EQ(ui_.questions[1], "Warning: This will start the program precedure. Continue?");
  }
  EXPECT_TRUE(Now() == before_) << "a memory was programmed";

  // The ECU's own family asks nothing more.
  ui_.file = Path("good.ktr");
  ASSERT_TRUE(SaveFileSafely(Path("good.ktr"), file_).ok);
  ui_.questions.clear();
  ui_.answers = {false};
  EXPECT_EQ(commands_->WriteIntFlash(), CommandResult::Cancelled);
  EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Warning: This will start the program precedure. Continue?"}));
}

}  // namespace
}  // namespace quorix::testing
