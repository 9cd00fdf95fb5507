/*
 * Checks the family table as data. FamilyName must give the exact table texts, including
 * "-Unknown-" for numbers with no row such as 0, 14, 136 and 0xFFFFFFFF. The released flag must be
 * false exactly for the families in development. SerialParametersFor must give the expected serial
 * EEPROM chip select, size and presence for each MCU, family and signature flag. The two
 * parameterized suites run one check per listed case.
 */
#include <gtest/gtest.h>

#include <set>

#include "identification/FamilyTable.h"

namespace quorix {
namespace {

struct NameCase {
  std::uint32_t number;
  const char* name;
};

class FamilyNames : public ::testing::TestWithParam<NameCase> {};

// Compares against the exact table text, so any change in spelling or spacing fails.
TEST_P(FamilyNames, AreTheTableNames) {
  EXPECT_EQ(FamilyName(GetParam().number), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FamilyNames,
    ::testing::Values(NameCase{0, "-Unknown-"}, NameCase{14, "-Unknown-"}, NameCase{21, "-Unknown-"},
                      NameCase{136, "-Unknown-"}, NameCase{0xFFFFFFFF, "-Unknown-"},
                      NameCase{1, "EDC16 Alfa Romeo - Fiat - Lancia"}, NameCase{13, "EDC16 Toyota"},
                      NameCase{32, "Siemens SID 803 5WS40xxx Ford - PSA - Volvo"},
                      NameCase{64, "BOSCH VAG MED9.5 FSI - MED9.1 TFSI"}, NameCase{69, "Bmw (Moto)"},
                      NameCase{99, "EDC16+ Smart - Mitsubishi (MPC564)"},
                      NameCase{131, "MOTOROLA SCANIA HPI DC12,DT12 - PDE DC9,DC11,DC16"},
                      NameCase{135, "BOSCH EDC7C3 Man"}));

// Walks every row, so a new row is expected to be released unless its number is added to the set;
// the streamed number names the failing row.
TEST(FamilyTable, OnlyTheFamiliesInDevelopmentAreUnreleased) {
  const std::set<std::uint32_t> inDevelopment = {69, 73, 97, 100, 101, 132};
  for (const FamilyEntry& family : Families()) {
    EXPECT_EQ(family.released, !inDevelopment.contains(family.number)) << family.number;
  }
}

struct SerialCase {
  McuPart mcu;
  std::uint32_t family;
  bool bySignature;
  std::uint16_t chipSelect;
  std::uint32_t size;
  bool present;
};

class SerialEeprom : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialEeprom, FollowsTheFamilyAndClass) {
  const SerialCase& c = GetParam();
  const SerialParameters p = SerialParametersFor(c.mcu, c.family, c.bySignature);
  EXPECT_EQ(p.chipSelect, c.chipSelect);
  EXPECT_EQ(p.size, c.size);
  EXPECT_EQ(p.present, c.present);
}

constexpr McuPart k555 = McuPart::Mpc555;
constexpr McuPart k561 = McuPart::Mpc561;
constexpr McuPart k563 = McuPart::Mpc563;

// Families without their own values give the same result as family 0 on that MCU: chip select 8
// and 8192 bytes for 14 and 96 on the MPC555 and for 2 and 99 on the MPC561, but chip select 16
// and 4096 bytes for 71 on the MPC563. The signature flag changes only presence: 69 and 71 on the
// MPC561, and 99 on the MPC563, report no EEPROM when chosen by signature and one otherwise.
// Family 131 gives chip select 0 and 32768 bytes either way.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialEeprom,
    ::testing::Values(SerialCase{k555, 1, true, 8, 4096, true}, SerialCase{k555, 2, true, 8, 4096, true},
                      SerialCase{k555, 7, true, 8, 4096, true}, SerialCase{k555, 12, true, 8, 4096, true},
                      SerialCase{k555, 13, true, 8, 4096, true}, SerialCase{k555, 130, true, 8, 4096, true},
                      SerialCase{k555, 132, true, 8, 4096, true}, SerialCase{k555, 133, true, 8, 4096, true},
                      SerialCase{k555, 8, true, 16, 4096, true}, SerialCase{k555, 10, true, 16, 4096, true},
                      SerialCase{k555, 32, true, 16, 4096, true}, SerialCase{k555, 20, true, 64, 4096, true},
                      SerialCase{k555, 22, true, 64, 4096, true}, SerialCase{k555, 11, true, 8, 8192, true},
                      SerialCase{k555, 129, true, 8, 8192, true}, SerialCase{k555, 134, true, 8, 8192, true},
                      SerialCase{k555, 135, true, 8, 8192, true}, SerialCase{k555, 0, true, 8, 8192, true},
                      SerialCase{k555, 0, false, 8, 8192, true}, SerialCase{k555, 14, true, 8, 8192, true},
                      SerialCase{k555, 96, true, 8, 8192, true}, SerialCase{k555, 131, true, 0, 32768, true},
                      SerialCase{k555, 131, false, 0, 32768, true}, SerialCase{k561, 64, true, 8, 4096, true},
                      SerialCase{k561, 67, true, 8, 4096, true}, SerialCase{k561, 68, true, 8, 4096, true},
                      SerialCase{k561, 73, true, 8, 2048, true}, SerialCase{k561, 69, true, 8, 8192, false},
                      SerialCase{k561, 71, true, 8, 8192, false}, SerialCase{k561, 69, false, 8, 8192, true},
                      SerialCase{k561, 71, false, 8, 8192, true}, SerialCase{k561, 65, true, 8, 8192, true},
                      SerialCase{k561, 72, true, 8, 8192, true}, SerialCase{k561, 0, true, 8, 8192, true},
                      SerialCase{k561, 2, true, 8, 8192, true}, SerialCase{k561, 99, true, 8, 8192, true},
                      SerialCase{k563, 96, true, 8, 4096, true}, SerialCase{k563, 97, true, 8, 8192, true},
                      SerialCase{k563, 100, true, 8, 8192, true}, SerialCase{k563, 98, true, 64, 4096, true},
                      SerialCase{k563, 99, true, 8, 4096, false}, SerialCase{k563, 99, false, 8, 4096, true},
                      SerialCase{k563, 101, true, 16, 4096, true}, SerialCase{k563, 0, true, 16, 4096, true},
                      SerialCase{k563, 71, true, 16, 4096, true}));

}  // namespace
}  // namespace quorix
