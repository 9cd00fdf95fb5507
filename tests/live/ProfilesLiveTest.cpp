// Live identification and ECU information on every virtual ECU profile, compared with what the
// profile planted: the identification lines, the family, its serial EEPROM, the information
// lines in their order, and the failure profiles' paths.

#include <gtest/gtest.h>

#include <string>

#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "languages/Texts.h"
#include "platform/TextUtil.h"
#include "sim/boards/Simulator.h"
#include "testkit/RecordingCallbacks.h"
#include "usb2bdm/SerialEeprom.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::live::test {
namespace {

using Lines = std::vector<std::string>;
using sim::ProfileFacts;

std::string ModelName(sim::McuModel model) {
  switch (model) {
    case sim::McuModel::kMpc555:
      return "MPC555/6";
    case sim::McuModel::kMpc561:
      return "MPC561/2";
    case sim::McuModel::kMpc563:
      return "MPC563/4";
  }
  return {};
}

// The information report for the planted values, in the report's order.
Lines InfoLines(const sim::PlantedInfo& info) {
  const std::pair<const char*, std::string_view> fields[] = {
      {"HW: ", info.hardwareNumber}, {"SW: ", info.softwareNumber},    {"UPG SW: ", info.upgradeSoftware},
      {"VIN: ", info.vin},           {"Spare Part: ", info.sparePart}, {"System: ", info.system},
      {"Engine: ", info.engine},
  };
  Lines lines;
  for (const auto& [label, value] : fields)
    if (!value.empty()) lines.push_back(label + std::string(value));
  if (!lines.empty()) {
    lines.insert(lines.begin(), {"", "Info ECU"});
  }
  lines.push_back("");
  return lines;
}

std::string TestName(std::string_view profile) {
  std::string name(profile);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// One profile behind the real adapter driver, switched on.
class LiveProfile {
public:
  explicit LiveProfile(std::string_view name, const std::string& faults = {}) {
    std::string error;
    sim::SimulatorOptions options;
    options.faults = faults;
    sim_ = sim::Simulator::Create(name, options, &error);
    EXPECT_NE(sim_, nullptr) << name << ": " << error;
    if (!sim_) return;
    usb_ = std::make_unique<TUsb2bdm>(sim_->Device(), sim_->HostClock(), texts_);
    usb_->SetCallbacks(&report_);
    powered_ = usb_->Open(kAdapterSerialNumber) && usb_->InitLines() && usb_->PowerOn();
    mark_ = report_.Log().size();
  }
  ~LiveProfile() { usb_.reset(); }
  bool Ready() const { return sim_ && powered_; }
  TUsb2bdm& Usb() { return *usb_; }
  sim::Simulator& Sim() { return *sim_; }
  Lines NewLines() {
    const Lines log = report_.Log();
    Lines lines(log.begin() + static_cast<std::ptrdiff_t>(mark_), log.end());
    mark_ = log.size();
    return lines;
  }

private:
  Texts texts_;
  testing::RecordingCallbacks report_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<TUsb2bdm> usb_;
  bool powered_ = false;
  std::size_t mark_ = 0;
};

std::vector<const ProfileFacts*> FamilyProfiles() {
  std::vector<const ProfileFacts*> v;
  for (const ProfileFacts& f : sim::Profiles())
    if (f.family != 0) v.push_back(&f);
  return v;
}

class EveryFamily : public ::testing::TestWithParam<const ProfileFacts*> {};

TEST_P(EveryFamily, IsIdentifiedWithItsSerialEepromAndReportsWhatWasPlanted) {
  const ProfileFacts& facts = *GetParam();
  LiveProfile live(facts.name);
  ASSERT_TRUE(live.Ready());
  TUsb2bdm& usb = live.Usb();

  ASSERT_TRUE(usb.IdentifyFamily());
  EXPECT_EQ(usb.Family, facts.family);
  EXPECT_TRUE(usb.FamilyIdentified);
  EXPECT_TRUE(usb.TargetReady);
  EXPECT_EQ(usb.SerialChipSelect, facts.serialChipSelect);
  EXPECT_EQ(usb.SerialSize, facts.serialSize);
  EXPECT_EQ(usb.SerialPresent, facts.serialPresent);

  ASSERT_NE(usb.Mcu, nullptr);
  // The part number's top byte is the family's microcontroller code.
  const FamilyEntry* entry = FindFamily(facts.family);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(usb.Mcu->Immr >> 24, PartFacts(entry->mcu).partNumber);
  EXPECT_EQ(usb.Mcu->Part, entry->mcu);
  Lines expected{"", "MPC500 Family    Version: 0x00020020",
                 ModelName(facts.mcu) + "    Part Number: 0x" + Hex8(usb.Mcu->Immr)};
  if (facts.mcu != sim::McuModel::kMpc561) expected.push_back(usb.Mcu->EpeeHigh ? "EPEE Status: 1" : "EPEE Status: 0");
  if (!facts.chip.empty()) {
    const std::string_view part = facts.chip.substr(0, facts.chip.find('-'));  // "Am29BDD160G-B": the same part
    expected.push_back("Flash Identified: " + std::string(part));
  }
  EXPECT_EQ(live.NewLines(), expected);

  const std::uint64_t runsBefore = live.Sim().Adapter().Counters().routineRuns;
  usb.ReadEcuInfo();
  EXPECT_EQ(live.NewLines(), InfoLines(facts.info));
  EXPECT_EQ(usb.InfoFound[0], InfoLines(facts.info).size() > 1);
  // The serial EEPROM bytes the family's rules use, each clocked in once by the read routine.
  EXPECT_EQ(live.Sim().Adapter().Counters().routineRuns - runsBefore, InfoSerialRange(facts.family).length);
}

TEST_P(EveryFamily, SerialEepromAnswersStatusAndWriteEnable) {
  const ProfileFacts& facts = *GetParam();
  LiveProfile live(facts.name);
  ASSERT_TRUE(live.Ready());
  TUsb2bdm& usb = live.Usb();
  ASSERT_TRUE(usb.IdentifyFamily());
  std::uint8_t status = 0xEE;
  if (!facts.eepromFitted) {
    // Nothing answers on MISO: never taken for a writable part.
    usb.SpiWriteEnable();
    usb.SpiReadStatus(status);
    EXPECT_NE(status, serial::kStatusWritable);
    return;
  }
  ASSERT_TRUE(usb.SpiReadStatus(status));
  EXPECT_EQ(status, 0x00);
  EXPECT_TRUE(usb.SpiWriteEnable());
  ASSERT_TRUE(usb.SpiReadStatus(status));
  EXPECT_EQ(status, serial::kStatusWritable);
  EXPECT_TRUE(usb.SpiWriteDisable());
  ASSERT_TRUE(usb.SpiReadStatus(status));
  EXPECT_EQ(status, 0x00);
  // And its top bytes read back as the board holds them.
  const auto eeprom = live.Sim().Eeprom();
  std::vector<std::uint8_t> top(16, 0xEE);
  ASSERT_TRUE(usb.ReadSerialBytes(usb.SerialSize - 16, 16, top.data()));
  EXPECT_TRUE(std::equal(top.begin(), top.end(), eeprom.end() - 16));
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryFamily, ::testing::ValuesIn(FamilyProfiles()),
                         [](const auto& info) { return "family_" + std::to_string(info.param->family); });

// The supply fails just before the block read that holds the family's signature (the last one
// of a clean identification): its tests fail like every later one, quickly (one recovery finds the
// target gone), and every block that could not be read is named with its address.
class SignatureBlockLost : public ::testing::TestWithParam<const char*> {};

TEST_P(SignatureBlockLost, LeavesTheFamilyUnknownWithTheTargetReady) {
  std::uint64_t end = 0;
  {
    LiveProfile clean(GetParam());
    ASSERT_TRUE(clean.Ready());
    ASSERT_TRUE(clean.Usb().IdentifyFamily());
    end = clean.Sim().D2xx().Exchanges();
  }
  // The block read's four exchanges: mfspr r2, the address, the read itself, the closing nop.
  LiveProfile live(GetParam(), "power-cut=" + std::to_string(end - 4));
  ASSERT_TRUE(live.Ready());
  const std::uint64_t start = live.Sim().HostClock().MonotonicMicros();
  EXPECT_FALSE(live.Usb().IdentifyFamily());
  EXPECT_EQ(live.Usb().Family, 0u);
  EXPECT_TRUE(live.Usb().TargetReady);
  const Lines lines = live.NewLines();
  const auto lost = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.starts_with("Block read error (E10): 0x"); });
  ASSERT_NE(lost, lines.end()) << ::testing::PrintToString(lines);
  ASSERT_NE(lost, lines.begin());
  const std::string& before = *(lost - 1);
  EXPECT_TRUE(before.starts_with("EPEE Status") || before.starts_with("Flash Identified")) << before;
  EXPECT_TRUE(std::all_of(lost, lines.end(),
                          [](const std::string& line) { return line.starts_with("Block read error (E10): 0x"); }))
      << ::testing::PrintToString(lines);
  EXPECT_LT(live.Sim().HostClock().MonotonicMicros() - start, 60'000'000u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SignatureBlockLost,
                         ::testing::Values("family-2", "family-8", "family-65", "family-96"),
                         [](const auto& info) { return TestName(info.param); });

// The unrecognised-family boards: hardware found, no signature. The user's family is taken on the
// second call, with its serial EEPROM.
struct Unknown {
  const char* profile;
  const char* flashLine;
  std::uint32_t assumed;
  std::uint16_t chipSelect;
  std::uint32_t size;
};

class UnknownFamily : public ::testing::TestWithParam<Unknown> {};

TEST_P(UnknownFamily, LeavesTheTargetReadyThenTakesTheAssumedFamily) {
  const Unknown u = GetParam();
  LiveProfile live(u.profile);
  ASSERT_TRUE(live.Ready());
  TUsb2bdm& usb = live.Usb();
  EXPECT_FALSE(usb.IdentifyFamily());
  EXPECT_TRUE(usb.TargetReady);
  EXPECT_EQ(usb.Family, 0u);
  const Lines first = live.NewLines();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), u.flashLine);

  usb.AssumedFamily = u.assumed;
  ASSERT_TRUE(usb.IdentifyFamily());
  EXPECT_EQ(usb.Family, u.assumed);
  EXPECT_EQ(usb.SerialChipSelect, u.chipSelect);
  EXPECT_EQ(usb.SerialSize, u.size);
  EXPECT_TRUE(usb.SerialPresent);
  EXPECT_EQ(live.NewLines(), first);  // the same findings, reported again
}

INSTANTIATE_TEST_SUITE_P(Profiles, UnknownFamily,
                         ::testing::Values(Unknown{"mpc555-unknown", "Flash Identified: Am29BL802C", 2, 8, 4096},
                                           Unknown{"mpc555-plain-unknown", "Flash Identified: Am29BL802C", 32, 16,
                                                   4096}),
                         [](const auto& info) { return TestName(info.param.profile); });

struct GiveUp {
  const char* profile;
  Lines lines;
};

class FailureProfile : public ::testing::TestWithParam<GiveUp> {};

TEST_P(FailureProfile, EndsIdentificationWithItsLines) {
  const GiveUp g = GetParam();
  LiveProfile live(g.profile);
  ASSERT_TRUE(live.Ready());
  TUsb2bdm& usb = live.Usb();
  EXPECT_FALSE(usb.IdentifyFamily());
  EXPECT_FALSE(usb.TargetReady);
  EXPECT_FALSE(usb.FamilyIdentified);
  EXPECT_EQ(usb.Family, 0u);
  EXPECT_EQ(live.NewLines(), g.lines);
  // Asking again with a family chosen changes nothing: the hardware is what stops it.
  usb.AssumedFamily = 2;
  EXPECT_FALSE(usb.IdentifyFamily());
  EXPECT_FALSE(usb.TargetReady);
  EXPECT_EQ(live.NewLines(), g.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, FailureProfile,
    ::testing::Values(
        GiveUp{"mpc561-noflash",
               {"", "MPC500 Family    Version: 0x00020020", "MPC561/2    Part Number: 0x35200000",
                "Flash Not Identified"}},
        GiveUp{"unknown-part", {"", "MPC500 Family    Version: 0x00020020", "Part number error (E05): 0x37200800"}},
        GiveUp{"not-mpc500", {"", "MPC version error (E06): 0x00500000", "Part number error (E05): 0x00000000"}}),
    [](const auto& info) { return TestName(info.param.profile); });

}  // namespace
}  // namespace quorix::live::test
