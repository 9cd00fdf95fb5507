// An ECU file whose image record fails its byte sum is never programmed: not by Write ECU, whichever
// record is damaged, and not by the single-memory writes that take their image from an ECU file.

#include <algorithm>
#include <cstring>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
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
    EXPECT_EQ(ui_.Log().back(), "File size error (E16)");
    EXPECT_TRUE(Now() == before_) << "a memory was programmed";
  }
}

}  // namespace
}  // namespace quorix::testing
