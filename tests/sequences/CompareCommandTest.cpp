// Compare (a file against the ECU, nothing written): block 0 goes with a configuration block that
// differs, as Write ECU rewrites it; and the backup setting every write reads.

#include <algorithm>

#include "ecufile/EcuRecords.h"
#include "sequences/EcuCompare.h"
#include "sequences/WindowRig.h"
#include "testkit/RandomBytes.h"

namespace quorix::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Block 0's erase takes the configuration block with it: a configuration block that differs
// names block 0 too, once, and only then.
TEST(CompareEcuMemory, AConfigurationBlockThatDiffersTakesBlockZeroWithIt) {
  const struct {
    const char* what;
    McuPart part;
    std::vector<std::uint32_t> changed;  // image offsets
    std::vector<std::string> units;      // "kind index bytes", in image order
  } cases[] = {
      {"equal", McuPart::Mpc555, {}, {}},
      {"one block", McuPart::Mpc555, {0x10004}, {"B2 1"}},
      {"the configuration block only", McuPart::Mpc555, {0x70004}, {"B0 0", "C0 1"}},
      {"block 0 and the configuration block", McuPart::Mpc555, {0x10, 0x70004}, {"B0 1", "C0 1"}},
      {"a later block and the configuration block", McuPart::Mpc555, {0x60000, 0x700FF}, {"B0 0", "B12 1", "C0 1"}},
      {"past the configuration block: never written", McuPart::Mpc555, {0x70100}, {}},
      {"the MPC563's configuration block", McuPart::Mpc563, {0x80000}, {"B0 0", "C0 1"}},
  };
  for (const auto& c : cases) {
    const MemoryLayout layout = LayoutOfPart(c.part);
    const Bytes ecu = RandomBytes(layout.size, 7);
    Bytes file = ecu;
    for (const std::uint32_t at : c.changed) file[at] ^= 0x20;
    const MemoryDiff diff = CompareEcuMemory(ecu, file, layout);
    std::vector<std::string> units;
    for (const UnitDiff& unit : diff.units)
      units.push_back(std::string(unit.unit.kind == UnitKind::ConfigBlock ? "C" : "B") +
                      std::to_string(unit.unit.index) + " " + std::to_string(unit.bytes));
    EXPECT_EQ(units, c.units) << c.what;
    EXPECT_EQ(diff.Differs(), !c.units.empty()) << c.what;
  }
}

class BackupSettingTest : public WindowRig {
protected:
  // Write ECU of the file just read (nothing in the flashes differs): the lines it logged.
  std::vector<std::string> WriteEcuOfTheEcusOwnFile() {
    EXPECT_EQ(On(), OnResult::Identified);
    ui_.file = Path("a.ktr");
    if (!std::filesystem::exists(Path("a.ktr"))) {
      EXPECT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
      EXPECT_EQ(On(), OnResult::Identified);
    }
    const std::size_t mark = ui_.Mark();
    EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Ok);
    return ui_.LogSince(mark);
  }
  static constexpr const char* kOffLine = "The replaced data is not kept: the backup is off";
};

TEST_F(BackupSettingTest, StoredByTheOptionReadBackAtStartAndSaidOnceByAWriteWhenOff) {
  Start("family-2");
  EXPECT_TRUE(commands_->KeepBackup());
  EXPECT_TRUE(commands_->State().KeepBackup);
  EXPECT_EQ(CountPrefix(WriteEcuOfTheEcusOwnFile(), kOffLine), 0u);

  commands_->SetKeepBackup(false);
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Backup"), "0");
  // A program started later on the same settings.
  Start("family-2");
  EXPECT_FALSE(commands_->KeepBackup());
  EXPECT_FALSE(commands_->State().KeepBackup);
  EXPECT_EQ(CountPrefix(WriteEcuOfTheEcusOwnFile(), kOffLine), 1u);

  commands_->SetKeepBackup(true);
  Start("family-2");
  EXPECT_TRUE(commands_->KeepBackup());
}

TEST_F(BackupSettingTest, OffForOneRunLeavesTheStoredSettingAsItIs) {
  Start("family-2");
  commands_->SetKeepBackup(true);
  commands_->TurnBackupOffForThisRun();
  EXPECT_FALSE(commands_->KeepBackup());
  EXPECT_EQ(settings_.ReadText(SettingsScope::CurrentUser, "DozUve16Backup"), "1");
  // A single-memory write says it too, once, after its questions.
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("e.e2p");
  ASSERT_EQ(commands_->ReadSerial(), CommandResult::Started);
  FinishWorker();
  ASSERT_EQ(On(), OnResult::Identified);
  const std::size_t mark = ui_.Mark();
  ASSERT_EQ(commands_->WriteSerial(), CommandResult::Started);
  FinishWorker();
  const auto log = ui_.LogSince(mark);
  EXPECT_EQ(CountPrefix(log, kOffLine), 1u);
  EXPECT_TRUE(InOrder(log, {kOffLine, "Programming Serial EEPROM...", "Ok"})) << ::testing::PrintToString(log);
}

}  // namespace
}  // namespace quorix::testing
