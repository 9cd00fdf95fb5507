// quorix-cli diff: what differs between two ECU files, memory by memory, grouped by the chip's
// sectors and the internal flash blocks; 0 equal, 1 different, 2 a file that cannot be compared.

#include <functional>

#include "cli/CliRun.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"
#include "testkit/RandomBytes.h"

namespace quorix::testing {
namespace {

// Three memories and the information fields of an ECU file. The 'equal files' case expects two
// default-built instances to save as files that compare equal, so each case's b.ktr differs from
// a.ktr only by its change.
struct EcuImages {
  // The external flash is 0x100000 bytes, ending at 0xFFFFF in sector 8. The internal flash is
  // 0x71000 bytes and ends with the 256-byte block at 0x70000. The serial EEPROM is 4096 bytes,
  // last address 0xFFF.
  std::vector<std::uint8_t> ext = RandomBytes(0x100000, 31);
  std::vector<std::uint8_t> intFlash = RandomBytes(0x71000, 32);
  std::vector<std::uint8_t> eeprom = RandomBytes(4096, 33);
  InfoFields info;
  // The family number and name feed the different-families case; the flash chip and
  // microcontroller names appear in the memory headlines, as in 'External Flash (Am29BL802C)'.
  EcuImages() {
    info[info::FamilyNumber] = "2";
    info[info::FamilyName] = "EDC16 Audi VW";
    info[info::ExternalFlash] = "Am29BL802C";
    info[info::Microcontroller] = "MPC555/6";
    info[info::Brand] = "VW";
    info[info::Date] = "02/01/2026";
  }
};

class CliDiffTest : public CliTest {
protected:
  // The spans view the caller's vectors, which outlive the save. A failed ASSERT here returns from
  // Save only, so the calling test goes on and fails on its own checks.
  void Save(const std::string& name, const EcuImages& images) {
    EcuFileContent content;
    content.externalFlash = std::span<const std::uint8_t>(images.ext);
    content.internalFlash = std::span<const std::uint8_t>(images.intFlash);
    content.serialEeprom = std::span<const std::uint8_t>(images.eeprom);
    content.info = images.info;
    VirtualClock clock;
    ASSERT_TRUE(SaveEcuFile(Path(name), content, clock).ok);
  }
};

TEST_F(CliDiffTest, TellsWhatDiffersGroupedByTheMemoriesUnits) {
  const struct {
    const char* what;
    std::function<void(EcuImages&)> change;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> lines;  // each must be printed
  } cases[] = {
      {"equal files", [](EcuImages&) {}, {}, 0,
       {"External Flash (Am29BL802C): equal", "Internal Flash (MPC555/6): equal", "  Configuration Block: equal",
        "Serial EEPROM: equal", "Information fields: equal"}},
      {"one byte", [](EcuImages& e) { e.ext[0x8010] ^= 1; }, {}, 1,
       {"External Flash (Am29BL802C): 1 of 9 sectors differ, 1 byte",
        "  Sector 3 at 0x00008000 (98304 bytes): 1 byte differs", "    0x00008010..0x00008010 (1 byte)",
        "Internal Flash (MPC555/6): equal", "Information fields: equal"}},
      {"one byte, in Italian", [](EcuImages& e) { e.ext[0x8010] ^= 1; }, {"--lang", "2"}, 1,
       {"Flash esterna (Am29BL802C): 1 di 9 settori diversi, 1 byte",
        "  Settore 3 a 0x00008000 (98304 byte): 1 byte diverso", "    0x00008010..0x00008010 (1 byte)"}},
      {"two bytes in a run",
       [](EcuImages& e) {
         // 0x8010 lies in sector 3, which starts at 0x8000 and holds 98304 (0x18000) bytes, up to
         // 0x1FFFF; with 0x8011 next to it, the two flips print as one run of 2 bytes.
         e.ext[0x8010] ^= 1;
         e.ext[0x8011] ^= 1;
       },
       {}, 1,
       {"External Flash (Am29BL802C): 1 of 9 sectors differ, 2 bytes",
        "  Sector 3 at 0x00008000 (98304 bytes): 2 bytes differ", "    0x00008010..0x00008011 (2 bytes)"}},
      {"one whole sector",
       [](EcuImages& e) {
         // Complementing every byte of 0x40000..0x5FFFF changes all 131072 of them, since no byte
         // equals its own complement, and covers sector 5 exactly.
         for (std::uint32_t i = 0x40000; i < 0x60000; ++i) e.ext[i] = static_cast<std::uint8_t>(~e.ext[i]);
       },
       {}, 1,
       {"External Flash (Am29BL802C): 1 of 9 sectors differ, 131072 bytes",
        "  Sector 5 at 0x00040000 (131072 bytes): 131072 bytes differ", "    0x00040000..0x0005FFFF (131072 bytes)"}},
      {"the configuration block only", [](EcuImages& e) { e.intFlash[0x70004] ^= 0x80; }, {}, 1,
       {"External Flash (Am29BL802C): equal", "Internal Flash (MPC555/6): 0 of 14 blocks differ, 1 byte",
        "  Configuration Block at 0x00070000 (256 bytes): 1 byte differs", "    0x00070004..0x00070004 (1 byte)"}},
      {"a serial EEPROM byte", [](EcuImages& e) { e.eeprom[4095] ^= 1; }, {}, 1,
       {"Serial EEPROM: 1 byte differs", "  0x00000FFF..0x00000FFF (1 byte)"}},
      {"information fields only",
       [](EcuImages& e) {
         e.info[info::Brand] = "Audi";
         // A's empty Notes print as ""; B's CR LF prints as the two characters \n with no CR, so
         // the field stays on one output line.
         e.info[info::Notes] = "stage 1\r\nremap";
       },
       {}, 1,
       {"External Flash (Am29BL802C): equal", "Information fields:", "  Brand:   \"VW\" / \"Audi\"",
        "  Notes:   \"\" / \"stage 1\\nremap\""}},
      {"information fields only, the memories chosen", [](EcuImages& e) { e.info[info::Brand] = "Audi"; },
       {"--ext", "--int", "--eeprom"}, 0, {"External Flash (Am29BL802C): equal", "Serial EEPROM: equal"}},
      {"a memory left out by the choice",
       [](EcuImages& e) { e.eeprom[0] ^= 1; }, {"--ext"}, 0, {"External Flash (Am29BL802C): equal"}},
      {"another family's file",
       [](EcuImages& e) {
         // Files of different families are still compared and exit 1, with a warning line first;
         // 0xFFFFF is the last external flash byte, in sector 8 (0xC0000..0xFFFFF, 262144 bytes).
         e.info[info::FamilyNumber] = "3";
         e.info[info::FamilyName] = "EDC16 Bmw";
         e.ext[0xFFFFF] ^= 1;
       },
       {}, 1,
       {"The files were read from ECUs of different families (A: EDC16 Audi VW, B: EDC16 Bmw)",
        "External Flash (Am29BL802C): 1 of 9 sectors differ, 1 byte",
        "  Sector 8 at 0x000C0000 (262144 bytes): 1 byte differs", "  Family number:   \"2\" / \"3\""}},
  };
  // a.ktr is written once; each case builds fresh images and rewrites b.ktr, so no case's change
  // carries into the next.
  const EcuImages original;
  Save("a.ktr", original);
  for (const auto& c : cases) {
    EcuImages changed;
    c.change(changed);
    Save("b.ktr", changed);
    std::vector<std::string> args = {"diff", "a.ktr", "b.ktr"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult result = Run(args);
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.out << result.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(result.Has(line)) << c.what << ": " << line << "\n" << result.out;
    // Even for equal files the report names file A.
    EXPECT_TRUE(result.Has("A: a.ktr")) << c.what;
    // Differences, the family warning included, go to standard output, so standard error stays
    // empty.
    EXPECT_TRUE(result.err.empty()) << c.what << ": " << result.err;
    // Only the '--ext' case has exactly one option ('--lang 2' has two), and there the unchosen
    // EEPROM and information fields must not be reported at all.
    if (c.options.size() == 1) {
      EXPECT_EQ(result.CountPrefix("Serial EEPROM"), 0u) << c.what;
      EXPECT_EQ(result.CountPrefix("Information fields"), 0u) << c.what;
    }
  }
}

TEST_F(CliDiffTest, AFileThatCannotBeComparedIsStatusTwoWithTheFileAndTheReason) {
  const EcuImages images;
  Save("a.ktr", images);
  // The first record (the internal flash) with a wrong byte sum in its header.
  auto damaged = Bytes("a.ktr");
  // Offset 16 lies inside the first record's 20-byte header, past the type at 4..5 and the length
  // at 12..15, so the record is still named but fails its byte sum.
  damaged[16] ^= 0x01;
  ASSERT_TRUE(SaveFileSafely(Path("damaged.ktr"), damaged).ok);
  // raw.bin is the bare external flash image with no records, hence no information record.
  ASSERT_TRUE(SaveFileSafely(Path("raw.bin"), images.ext).ok);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // what standard error must hold
  } cases[] = {
      {"a damaged record", {"diff", "a.ktr", "damaged.ktr"},
       "File error (E15)\ndamaged.ktr: Internal Flash: record damaged (wrong byte sum)\n"},
      {"a raw image", {"diff", "raw.bin", "a.ktr"}, "File not valid! (E20)\nraw.bin: no readable information record\n"},
      {"a file that is not there", {"diff", "a.ktr", "missing.ktr"}, "missing.ktr"},
      {"one file only", {"diff", "a.ktr"}, "B is required"},
  };
  for (const auto& c : cases) {
    const CliResult result = Run(c.args);
    // Every uncomparable case exits 2 with the reason on standard error and nothing on standard
    // output, not even the 'A:' line.
    EXPECT_EQ(result.status, 2) << c.what << "\n" << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.what << "\n" << result.err;
    EXPECT_TRUE(result.out.empty()) << c.what << "\n" << result.out;
  }
}

}  // namespace
}  // namespace quorix::testing
