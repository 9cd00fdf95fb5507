// The round trip of the README on every family with an external flash: the program's external
// flash files and the virtual ECU's are the same view, so a change made to an exported image
// comes back as exactly that change in the ECU.

#include <fstream>

#include "cli/CliRun.h"
#include "sim/boards/ProfileFacts.h"

namespace quorix::testing {
namespace {

struct RoundTripCase {
  std::string profile;
  bool edc16Option;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.profile << (c.edc16Option ? "" : " with the EDC16 option off");
}

std::vector<RoundTripCase> Cases() {
  std::vector<RoundTripCase> cases;
  for (const sim::ProfileFacts& facts : sim::Profiles())
    if (facts.family != 0 && !facts.chip.empty()) cases.push_back({std::string(facts.name), true});
  // The other view of an EDC16 board's Am29BL802C: the option off keeps files as the
  // microcontroller reads them.
  cases.push_back({"family-2", false});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  std::string name = info.param.profile + (info.param.edc16Option ? "" : "_Edc16Off");
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// How many bytes differ, and where the first difference is.
std::pair<std::size_t, std::size_t> Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t count = 0, first = a.size();
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i] && count++ == 0) first = i;
  return {count, first};
}

class CliRoundTripTest : public CliTest, public ::testing::WithParamInterface<RoundTripCase> {
protected:
  std::vector<std::string> Sim(std::vector<std::string> tail) const {
    tail.insert(tail.begin(), {"--adapter", "sim:" + GetParam().profile});
    return tail;
  }
};

TEST_P(CliRoundTripTest, OneChangedByteOfAnExportComesBackAsExactlyThatByte) {
  if (!GetParam().edc16Option) std::ofstream(Path("settings.ini")) << "[General]\nDozUve16Cript=0\n";

  const CliResult read = Run(Sim({"--sim-save-dir", "before", "read-ecu", "a.ktr"}));
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  ASSERT_EQ(Run({"export", "a.ktr", "--ext", "a.bin"}).status, 0);
  auto image = Bytes("a.bin");
  const auto before = Bytes("before/ext.bin");
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image, before) << "export and the virtual ECU's ext.bin differ";
  // Read through the program too: read-ext writes the same view.
  ASSERT_EQ(Run(Sim({"read-ext", "read.bin"})).status, 0);
  EXPECT_EQ(Bytes("read.bin"), before);

  // A byte in the middle of the chip, away from the family signatures and information fields.
  const std::size_t offset = image.size() / 2 + 0x1235;
  image[offset] ^= 0x5A;
  ASSERT_TRUE(SaveFileSafely(Path("changed.bin"), image).ok);

  const CliResult held = Run(Sim({"--sim-ext", "changed.bin", "--sim-save-dir", "held", "read-ecu", "changed.ktr"}));
  ASSERT_EQ(held.status, 0) << held.out << held.err;
  EXPECT_EQ(Bytes("held/ext.bin"), image) << "a loaded image is saved again as it was";

  const CliResult write = Run(Sim({"--yes", "--sim-save-dir", "after", "write-ecu", "changed.ktr"}));
  ASSERT_EQ(write.status, 0) << write.out << write.err;
  const auto [count, first] = Differences(before, Bytes("after/ext.bin"));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(first, offset);
  EXPECT_EQ(Bytes("after/ext.bin"), image);
  EXPECT_EQ(Bytes("after/int.mpc"), Bytes("before/int.mpc"));
  EXPECT_EQ(Bytes("after/eeprom.e2p"), Bytes("before/eeprom.e2p"));
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyWithAnExternalFlash, CliRoundTripTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace quorix::testing
