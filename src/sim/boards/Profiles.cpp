// The virtual ECUs: one board per family of the family table, and the boards on which
// identification must fail. Chip selects, EPEE wirings and the place of each family's signature
// vary from board to board so that a host that assumes one of them is caught.

#include <bit>
#include <cstdio>

#include "sim/boards/ProfileFacts.h"

namespace quorix::sim {

namespace {

using M = Memory;
// Short names for the three memories keep each plant table entry on one line.
constexpr auto kInt = Memory::kInternal;
constexpr auto kExt = Memory::kExternal;
constexpr auto kSer = Memory::kEeprom;

// Base address for every chip placed high in this file: Mpc555Edc16 rows, Mpc563 rows and the
// plain-wired MPC555 boards use it, while Mpc561 rows put the chip at 0.
constexpr std::uint32_t kHighBase = 0x800000;
// Whatever the wiring, planted external bytes are given as the microcontroller reads them, so a
// row's wiring can change without editing its plant table.
constexpr auto kEdc16 = FlashDataLines::Edc16;
constexpr auto kPlain = FlashDataLines::Plain;

// Signatures.
constexpr Plant Sig(M m, std::uint32_t a, std::string_view text) {
  // Aggregate order follows Plant's members: memory, address, bytes, repeat, searchFirst,
  // searchLast, signature. A fixed signature is laid once, with both window bounds 0.
  return {m, a, text, 1, 0, 0, true};
}
// For a signature that readers locate by searching. For example, family 3 searches 0x11400 to
// 0x116FF for the copy at 0x11520, so no earlier copy may fall inside that range.
constexpr Plant SigFound(M m, std::uint32_t a, std::string_view text, std::uint32_t first, std::uint32_t last) {
  return {m, a, text, 1, first, last, true};
}
// Identification texts and other planted bytes.
constexpr Plant At(M m, std::uint32_t a, std::string_view bytes) {
  // Bytes at a fixed place that identify nothing by themselves, such as numbers, VINs and record
  // update bytes.
  return {m, a, bytes, 1, 0, 0, false};
}
// The same as SigFound for a non-signature text: the planted copy must be the first occurrence
// between first and last.
constexpr Plant Found(M m, std::uint32_t a, std::string_view text, std::uint32_t first, std::uint32_t last) {
  return {m, a, text, 1, first, last, false};
}
// An erased area: a single 0xFF byte repeated `bytes` times. For example, Erased(kExt, 0x6200,
// 0x400) covers 0x6200 to 0x65FF, and the record plants inside that range follow it in the list.
constexpr Plant Erased(M m, std::uint32_t a, std::uint32_t bytes) {
  return {m, a, "\xFF", bytes, 0, 0, false};
}

// --- MPC555 with an Am29BL802C in EDC16 wiring -------------------------------------------------

constexpr Plant kFamily1[] = {
    Sig(kInt, 0x1FA8A, "EDC16C9-2.51 M"),
    At(kInt, 0x1FAD4, "0281011883"),
    At(kInt, 0x20010, "1037366536"),
};

// Only the signature sits in internal flash. Every identification text is in the serial EEPROM, at
// the offsets families 67 and 96 also use (0x49, 0x66, 0x72, 0x86, 0x145).
constexpr Plant kFamily2[] = {
    Sig(kInt, 0x27A96, "EDC16C/2.1"),     At(kSer, 0x26, "1037369261"),  At(kSer, 0x49, "0281012113"),
    At(kSer, 0x66, "03G906016GN"),        At(kSer, 0x72, "R4 2.0L EDC"), At(kSer, 0x86, "4825"),
    At(kSer, 0x145, "WVWZZZ1KZ6W612345"),
};

// BMW coding records in the 4 KB block at ext 0x6000: three from this car, an unused slot, then
// an older record the readers must never reach.
constexpr Plant kFamily3[] = {
    SigFound(kInt, 0x11520, "BMW EDC16C", 0x11400, 0x116FF),
    At(kExt, 0x6000, "0281011123"),
    At(kExt, 0x824A, "1037370532"),
    Erased(kExt, 0x6200, 0x400),
    // record 0: VIN tail, update bytes, VIN head
    At(kExt, 0x6201, "C123456"),
    At(kExt, 0x620E, "\x07\x52\x31\x04"),
    At(kExt, 0x6233, "WBAPX71050"),
    // record 1
    At(kExt, 0x6241, "C123456"),
    At(kExt, 0x624E, "\x07\x52\x31\xA4"),
    At(kExt, 0x6273, "WBAPX71050"),
    // record 2
    At(kExt, 0x6281, "C654321"),
    At(kExt, 0x628E, "\x07\x53\x10\x2C"),
    At(kExt, 0x62B3, "WBAPX71060"),
    // record 5
    At(kExt, 0x6341, "P987654"),
    At(kExt, 0x634E, "\x09\x99\x99\x99"),
    At(kExt, 0x6373, "WBAVB71000"),
};

// Signature, software number and upgradeSoftware are all in external flash. The text at 0x5A,
// directly after the 10-character number at 0x50, is the expected upgradeSoftware.
constexpr Plant kFamily4[] = {
    Sig(kExt, 0x1B3C6, "EDC16C/C2-7.x"),
    At(kExt, 0x50, "1037365021"),
    At(kExt, 0x5A, "A6461501"),
    At(kSer, 0x620, "WDD2110161A512345"),
};

// The software number sits at internal 0x20010, the same offset family 1 uses for its own.
constexpr Plant kFamily5[] = {
    Sig(kInt, 0x1A63A, "EDC16C3/9.17    M"),
    At(kInt, 0x20010, "1037353311"),
};

// The VIN is kept twice in the EEPROM; the live reader and the image reader look in different
// records, and this ECU's two records disagree.
constexpr Plant kFamily6[] = {
    Sig(kExt, 0xEF33F, "EDC16C3-9.21/015/P190/X/9C_W84"),
    At(kExt, 0xE0010, "1037383021"),
    At(kExt, 0xE001A, "82006907"),
    At(kSer, 0x46, "VF1BM0F0H34123456"),
    At(kSer, 0xA0, "VF1BM0F0H34654321"),
};

// Two ten-digit numbers: the one at EEPROM 0x26 is the expected software number, while the one at
// external 0x60010 is expected as upgradeSoftware.
constexpr Plant kFamily7[] = {
    Sig(kInt, 0x1B6C8, "EDC16C9 M"),
    At(kSer, 0x26, "1037371440"),
    At(kSer, 0xC2, "W0L0ZCF3581012345"),
    At(kExt, 0x60010, "1037383602"),
};

// The software number sits at external offset 0x10, as for family 12. The VIN is in the EEPROM.
constexpr Plant kFamily11[] = {
    Sig(kInt, 0x1AD7E, "EDC16C3/9.18    M"),
    At(kExt, 0x10, "1037370412"),
    At(kSer, 0x5E0, "WF0MXXGBWM8K12345"),
};

// Besides the signature, only a software number at external 0x10.
constexpr Plant kFamily12[] = {
    Sig(kInt, 0x27A88, "BOSCH EDC16/EDC16C2-4.50"),
    At(kExt, 0x10, "1037376125"),
};

// Besides the signature, only a software number, placed at EEPROM 0x26.
constexpr Plant kFamily13[] = {
    Sig(kInt, 0x1FA64, "BOSCH EDC16/EDC16C10"),
    At(kSer, 0x26, "1037369963"),
};

// The external texts all sit high in the chip, from 0xC0010 up. The hardware number is the only
// one in the EEPROM, and the text at 0xF17B1 is the expected engine.
constexpr Plant kFamily130[] = {
    Sig(kExt, 0xE040D, "EDC16C8/242/C315/"), At(kSer, 0x40, "0281011825"),           At(kExt, 0xC0010, "1037383455"),
    At(kExt, 0xC001A, "50417720"),           At(kExt, 0xE848C, "ZCFC35A0005123456"), At(kExt, 0xF17B1, "F1CE0481FA"),
};

// Signature in external flash. Software number and VIN are in the EEPROM at 0x26 and 0xA0.
constexpr Plant kFamily133[] = {
    Sig(kExt, 0xE0327, "EDC16C3-9.21/015/P190/X/CA_M2S"),
    At(kSer, 0x26, "1037381455"),
    At(kSer, 0xA0, "VF6MF000012345678"),
};

// --- MPC555 with an Am29BL802C in plain wiring -------------------------------------------------

constexpr Plant kFamily32[] = {
    Sig(kExt, 0x6300, "5WS40141D-T"),
    At(kExt, 0x62B4, "853301287"),
};

// --- MPC555 without external flash -------------------------------------------------------------

constexpr Plant kFamily8[] = {
    Sig(kInt, 0x600E4, "MJD6JF.P2B0"),
    At(kInt, 0x600F7, "C02"),
    At(kInt, 0x600C2, "55195813"),
    At(kInt, 0x600D0, "71601243"),
};

// The expected softwareNumber carries an FGP prefix that no plant holds. The expected
// hardwareNumber is the text at EEPROM 0x7D.
constexpr Plant kFamily9[] = {
    Sig(kInt, 0x60090, "UZ13DT"),
    At(kSer, 0x72, "33920M68"),
    At(kSer, 0x7D, "MAGNETI MARELLI"),
};

// Same EEPROM layout as family 9 (0x72 software, 0x7D hardware), with the VIN just below them at
// 0x61.
constexpr Plant kFamily10[] = {
    Sig(kInt, 0x600C1, "01246JO"),
    At(kSer, 0x61, "W0L0XCF6875012345"),
    At(kSer, 0x72, "55206451"),
    At(kSer, 0x7D, "MAGNETI MARELLI"),
};

// The Ford part number holds the signature in its middle.
constexpr Plant kFamily20[] = {
    Sig(kInt, 0x60040, "6C1Q-12A650-BE"),
    At(kSer, 0x7F0, "J7A3"),
    At(kInt, 0x6FF80, "WF0AXXTTFA7A12345"),
};

// Signature at internal 0x100, near the start of flash. The software number at internal 0x60000
// equals the first eight characters of the EEPROM hardware number.
constexpr Plant kFamily22[] = {
    Sig(kInt, 0x100, "HC001014"),
    At(kSer, 0x7E8, "6645403617A1"),
    At(kInt, 0x60000, "66454036"),
};

// Software and hardware numbers are in the EEPROM at 0x26 and 0x40. VIN, upgradeSoftware and
// engine are in internal flash at 0x69460, 0x6D2DC and 0x6D2FD.
constexpr Plant kFamily129[] = {
    Sig(kInt, 0xFF9C, "BOSCH EDC7C/C1 MPC555"), At(kSer, 0x26, "1037366212"), At(kSer, 0x40, "0281010254"),
    At(kInt, 0x69460, "ZCFA1TJ0002512345"),     At(kInt, 0x6D2DC, "P1652C3"), At(kInt, 0x6D2FD, "F2BE3681A01"),
};

// The signature is also the expected engine text. The software and system texts sit just below it
// at 0x67FB0 and 0x67FB8, and the hardware number is at 0x6FFDC.
constexpr Plant kFamily131[] = {
    Sig(kInt, 0x67FC0, "DC1602"),
    At(kInt, 0x67FB0, "1769012"),
    At(kInt, 0x67FB8, "EMS S6"),
    At(kInt, 0x6FFDC, "1754577"),
};

// Signature at the odd address 0x7005. The two engine parts at 0x60151 and 0x6018B appear joined
// in the expected info.
constexpr Plant kFamily132[] = {
    Sig(kInt, 0x7005, "ECM5550202"),
    At(kInt, 0x60168, "8M0046"),
    At(kInt, 0x60151, "VERADO 250"),
    At(kInt, 0x6018B, "L6XL"),
};

// Two signature plants: a searched one in internal flash and a fixed one at EEPROM 0x1B0. The
// EEPROM one doubles as the expected engine text, and no software number is expected.
constexpr Plant kFamily134[] = {
    SigFound(kInt, 0x5F3A0, "BigEndian   J1939", 0x5E000, 0x60FFF),
    Sig(kSer, 0x1B0, "CMMNS ISBe6 285 HP"),
    At(kSer, 0x202, "2874050RX"),
    At(kSer, 0x263, "0L394512"),
};

// Same EEPROM offsets as family 129 (0x26 software, 0x40 hardware). VIN, system and
// upgradeSoftware are in internal flash.
constexpr Plant kFamily135[] = {
    Sig(kInt, 0x13D8C, "BOSCH EDC7C/C3 MPC555"), At(kSer, 0x26, "1037382244"),    At(kSer, 0x40, "0281010611"),
    At(kInt, 0x58825, "WMA06XZZ27W123456"),      At(kInt, 0x58843, "EDC7C3/D26"), At(kInt, 0x1DC71, "P1791B3"),
};

// --- MPC561/562, external flash at 0 ------------------------------------------------------------

// The identification block holds an older software number just before the area readers search.
constexpr Plant kFamily64[] = {
    Sig(kExt, 0x1C21F5, "MED9510"),
    At(kExt, 0x1CC020, "1037390052"),
    At(kExt, 0x1CD06E, "8P0907115"),
    At(kExt, 0x1CD07B, "2.0l R4/4V TFSI"),
    At(kExt, 0x1CD090, "0030"),
    At(kExt, 0x1CD095, "0261S02214"),
    Found(kExt, 0x1CD0A0, "1037369856", 0x1CC032, 0x1D1FF9),
    At(kSer, 0x85, "WAUZZZ8P57A123456"),
};

// A Mini: the records after the last one of this car start with another maker's prefix.
constexpr Plant kFamily65[] = {
    SigFound(kExt, 0x4E900, "BMW EDC16C", 0x4D800, 0x4F7FF),
    At(kExt, 0x10150, "1037372805"),
    At(kExt, 0x8000, "0281013252"),
    Erased(kExt, 0x8200, 0x400),
    // record 0: VIN tail, update bytes, VIN head
    At(kExt, 0x8201, "TL12345"),
    At(kExt, 0x820E, "\x08\x12\x34\x56"),
    At(kExt, 0x8233, "WMWMF31050"),
    // record 1
    At(kExt, 0x8241, "TL12345"),
    At(kExt, 0x824E, "\x08\x12\x40\x01"),
    At(kExt, 0x8273, "WMWMF31050"),
    // record 3
    At(kExt, 0x82C1, "VE54321"),
    At(kExt, 0x82CE, "\x09\x00\x00\x01"),
    At(kExt, 0x82F3, "WBAUF11070"),
};

// Only a searched signature and an EEPROM software number. The window 0x1C0000 to 0x1C0FFF is one
// 4 KB block around the copy at 0x1C0400.
constexpr Plant kFamily66[] = {
    SigFound(kExt, 0x1C0400, "EDC16C34", 0x1C0000, 0x1C0FFF),
    At(kSer, 0x26, "1037380123"),
};

// Same EEPROM layout as family 2, except that the software number sits at 0x34 instead of 0x26.
// The expected system is the signature's tail.
constexpr Plant kFamily67[] = {
    Sig(kExt, 0x3FA58, "BOSCH EDC16+/EDC16U31"),
    At(kSer, 0x34, "1037369822"),
    At(kSer, 0x49, "0281012654"),
    At(kSer, 0x66, "03G906016JD"),
    At(kSer, 0x72, "R4 1,9L EDC"),
    At(kSer, 0x86, "3832"),
    At(kSer, 0x145, "WVWZZZ1KZ7P012345"),
};

// VIN at EEPROM 0xF00, which lies inside this row's 4096-byte EEPROM.
constexpr Plant kFamily68[] = {
    Sig(kExt, 0x3F9B0, "BOSCH EDC16+/EDC16C31"),
    At(kExt, 0x1C0010, "1037383911"),
    At(kSer, 0xF00, "YV1SW614182123456"),
};

// No EEPROM on this board, so the VIN is searched for in external flash: the window 0x110000 to
// 0x110FFF holds the copy at 0x110200. The separate 4 KB erased area starts at 0x100000 and ends
// at 0x100FFF.
constexpr Plant kFamily69[] = {
    Sig(kExt, 0x775C4, "CCP Driver V3.0.3 MPC555"),
    At(kExt, 0x2000, "0261209007"),
    Found(kExt, 0x80420, "1037364127", 0x80000, 0x80FFF),
    Erased(kExt, 0x100000, 0x1000),
    Found(kExt, 0x110200, "WB10234J07ZC12345", 0x110000, 0x110FFF),
};

// The hardware number at 0x2FA76 sits just past the end of the 19-character signature at 0x2FA24.
constexpr Plant kFamily70[] = {
    Sig(kExt, 0x2FA24, "BOSCH/EDC16C39-4.5x"),
    At(kExt, 0x2FA76, "0281013409"),
    At(kExt, 0x30010, "1037383785"),
};

// No EEPROM here either, so the VIN is in external flash at 0x95E4. The text at 0x1C001A, right
// after the 10-character software number at 0x1C0010, is the expected upgradeSoftware.
constexpr Plant kFamily71[] = {
    Sig(kExt, 0x3DC20, "BOSCH EDC16+/EDC16C32-4.x"),
    At(kExt, 0x1C0010, "1037383296"),
    At(kExt, 0x1C001A, "A6461502"),
    At(kExt, 0x95E4, "WDD1690071J123456"),
};

// As in family 71, 0x10150 + 10 = 0x1015A, so the upgradeSoftware text directly follows the
// software number.
constexpr Plant kFamily72[] = {
    Sig(kExt, 0x3DCB0, "BOSCH EDC16C39/5.4x"),
    At(kExt, 0x10150, "1037393450"),
    At(kExt, 0x1015A, "39113274"),
};

// Searched-for nothing: a fixed signature and an EEPROM software number. This row's EEPROM is 2
// KB.
constexpr Plant kFamily73[] = {
    Sig(kExt, 0x1C2265, "ME90C_V11"),
    At(kSer, 0x26, "1037391234"),
};

// --- MPC563/564, M58BW016DB at 0x800000 --------------------------------------------------------

constexpr Plant kFamily96[] = {
    Sig(kExt, 0x3FA54, "BOSCH EDC16C+/EDC16CP34"),
    At(kSer, 0x26, "1037381522"),
    At(kSer, 0x49, "0281014238"),
    At(kSer, 0x66, "03G906021AB"),
    At(kSer, 0x72, "R4 2.0L EDC"),
    At(kSer, 0x86, "9978"),
    At(kSer, 0x145, "3VWRW31K18M123456"),
};

// Signature only. The profile's expected info is empty, so nothing is expected in the report.
constexpr Plant kFamily97[] = {
    Sig(kExt, 0x3F470, "BOSCH EDC16+/EDC16CP31-6.x"),
};

// The software number at 0x68B4 lies below the signature at 0x6900. VIN and spare part sit far up
// at 0x150003 and 0x15029A.
constexpr Plant kFamily98[] = {
    Sig(kExt, 0x6900, "5WS40278B-T"),
    At(kExt, 0x68B4, "S18L1H140"),
    At(kExt, 0x150003, "SALLSAA146A123456"),
    At(kExt, 0x15029A, "NNV508490"),
};

// Same shape as family 71: no EEPROM, upgradeSoftware right after the software number, and the VIN
// in external flash.
constexpr Plant kFamily99[] = {
    Sig(kExt, 0x3F128, "BOSCH EDC16+/EDG16C33-3.X"),
    At(kExt, 0x1C0010, "1037385117"),
    At(kExt, 0x1C001A, "A6401501"),
    At(kExt, 0xD8D8, "WME4540321B123456"),
};

// A BMW whose record table continues with a Mini record (not a prefix this family accepts).
constexpr Plant kFamily100[] = {
    SigFound(kExt, 0x4F200, "BMW EDC16C", 0x4EE00, 0x4FDFF),
    At(kExt, 0x10150, "1037391870"),
    At(kExt, 0x8000, "0281014432"),
    Erased(kExt, 0x8200, 0x400),
    // record 0: VIN tail, update bytes, VIN head
    At(kExt, 0x8201, "A123456"),
    At(kExt, 0x820E, "\x10\x20\x30\x40"),
    At(kExt, 0x8233, "WBAPN71060"),
    // record 1
    At(kExt, 0x8241, "A123456"),
    At(kExt, 0x824E, "\x10\x20\x30\x41"),
    At(kExt, 0x8273, "WBAPN71060"),
    // record 2
    At(kExt, 0x8281, "TZ12345"),
    At(kExt, 0x828E, "\x0A\x0B\x0C\x0D"),
    At(kExt, 0x82B3, "WMWSU31070"),
};

// Same relative layout as family 8: the software number 0x22 below the signature and the spare
// part 0x14 below it (0x800D8 - 0x800B6 = 0x22).
constexpr Plant kFamily101[] = {
    Sig(kExt, 0x800D8, "MJD6F3.H2A1"),
    At(kExt, 0x800B6, "55221145"),
    At(kExt, 0x800C4, "51842812"),
};

// Lays out one row of the table below.
struct BoardRow {
  McuModel mcu;
  std::string_view chip;
  FlashDataLines wiring;
  // The chip's base in the microcontroller's map. It is 0 both for a chip at 0 and for no chip.
  std::uint32_t base;
  // The chip select the chip hangs on, printed by Describe as CSn.
  unsigned chipSelect;
  EpeeWiring epee;
  // Serial EEPROM size in bytes. Describe prints it in KB by integer division.
  std::uint32_t serialSize;
  // PORTQS bit of the EEPROM's chip select. 0 means the pin SGPIOD16.
  std::uint16_t serialChipSelect;
};

// MPC555 boards with the EDC16-wired chip at 0x800000. Only the chip select, EPEE line and EEPROM
// vary between them.
constexpr BoardRow Mpc555Edc16(unsigned cs, EpeeWiring epee, std::uint32_t serial, std::uint16_t serialCs) {
  return {McuModel::kMpc555, "Am29BL802C", kEdc16, kHighBase, cs, epee, serial, serialCs};
}
// MPC555 with no external chip: empty chip name, with base and chip select 0. Describe ignores the
// wiring when the name is empty.
constexpr BoardRow Mpc555Alone(EpeeWiring epee, std::uint32_t serial, std::uint16_t serialCs) {
  return {McuModel::kMpc555, "", kPlain, 0, 0, epee, serial, serialCs};
}
// MPC561 rows: chip at 0 on CS0, EPEE tied high and the EEPROM always on PORTQS bit 0x0008. Only
// the chip, wiring and EEPROM size vary.
constexpr BoardRow Mpc561(std::string_view chip, FlashDataLines wiring, std::uint32_t serial) {
  return {McuModel::kMpc561, chip, wiring, 0, 0, EpeeWiring::kTiedHigh, serial, 0x0008};
}
// MPC563 rows always carry the same chip type at 0x800000. The wiring, chip select, EPEE line and
// EEPROM come from the caller.
constexpr BoardRow Mpc563(FlashDataLines wiring, unsigned cs, EpeeWiring epee, std::uint32_t serial,
                          std::uint16_t serialCs) {
  return {McuModel::kMpc563, "M58BW016DB", wiring, kHighBase, cs, epee, serial, serialCs};
}

// Short names for the EPEE wirings. Each one appears on several rows below.
constexpr auto kC1 = EpeeWiring::kSgpioC1;
constexpr auto kD14 = EpeeWiring::kSgpioD14;
constexpr auto kC2 = EpeeWiring::kSgpioC2Inverted;
constexpr auto kHigh = EpeeWiring::kTiedHigh;
constexpr auto kC6 = EpeeWiring::kSgpioC6;
constexpr auto kMios = EpeeWiring::kMpiosm11;

// Copies a board row and the planted data into a ProfileFacts. Name, pvr, partNumber, imageInfo,
// maskRevision (0x20) and the three flags keep their defaults (all true) and are changed
// afterwards only where a board differs.
ProfileFacts Family(std::uint32_t family, std::string_view title, const BoardRow& b, std::span<const Plant> plants,
                    PlantedInfo info) {
  ProfileFacts f;
  f.family = family;
  f.title = title;
  f.mcu = b.mcu;
  f.epee = b.epee;
  f.chip = b.chip;
  f.wiring = b.wiring;
  f.chipBase = b.base;
  f.chipSelect = b.chipSelect;
  f.serialSize = b.serialSize;
  f.serialChipSelect = b.serialChipSelect;
  f.plants = plants;
  f.info = info;
  return f;
}

// Names are filled in from the family numbers afterwards ("family-N").
std::vector<ProfileFacts> MakeFamilies() {
  std::vector<ProfileFacts> v;
  // Returns a reference into v that stays valid only until the next emplace_back may reallocate.
  // Each braced block below therefore finishes changing its profile before the next add.
  auto add = [&v](ProfileFacts f) -> ProfileFacts& { return v.emplace_back(f); };

  add(Family(1, "EDC16 Alfa Romeo - Fiat - Lancia", Mpc555Edc16(1, kC1, 4096, 0x0008), kFamily1,
             {.hardwareNumber = "0281011883", .softwareNumber = "1037366536"}));
  // Positional info follows PlantedInfo's member order: hardware, software, VIN, upgradeSoftware,
  // spare part, system, engine. Here the system is the signature text and the spare part is the
  // text at EEPROM 0x66.
  add(Family(2, "EDC16 Audi VW", Mpc555Edc16(2, kD14, 4096, 0x0008), kFamily2,
             {"0281012113", "1037369261", "WVWZZZ1KZ6W612345", "4825", "03G906016GN", "EDC16C/2.1", "R4 2.0L EDC"}));
  // Expected VIN and upgradeSoftware come from record 2 at 0x6281, the last filled record before
  // the erased slot at 0x62C1. Records are 0x40 apart, so record 5 at 0x6341 lies past that slot.
  // The VIN is record 2's head followed by its tail, and upgradeSoftware is its four update bytes
  // written as hex digits (07 53 10 2C).
  add(Family(3, "EDC16 Bmw", Mpc555Edc16(3, kC2, 4096, 0x0008), kFamily3,
             {.hardwareNumber = "0281011123",
              .softwareNumber = "1037370532",
              .vin = "WBAPX71060C654321",
              .upgradeSoftware = "0753102C"}));
  // No hardware number is expected. upgradeSoftware is the text planted at external 0x5A.
  add(Family(4, "EDC16 Mercedes", Mpc555Edc16(0, kC1, 4096, 0x0008), kFamily4,
             {.softwareNumber = "1037365021", .vin = "WDD2110161A512345", .upgradeSoftware = "A6461501"}));
  add(Family(5, "EDC16 PSA", Mpc555Edc16(1, kHigh, 4096, 0x0008), kFamily5, {.softwareNumber = "1037353311"}));
  {
    // The live report takes the VIN at EEPROM 0x46 and images take the one at 0xA0. The other
    // fields agree, so imageInfo repeats them.
    auto& f = add(Family(6, "EDC16 Renault - Nissan", Mpc555Edc16(2, kD14, 4096, 0x0008), kFamily6,
                         {.softwareNumber = "1037383021", .vin = "VF1BM0F0H34123456", .upgradeSoftware = "82006907"}));
    f.imageInfo =
        PlantedInfo{.softwareNumber = "1037383021", .vin = "VF1BM0F0H34654321", .upgradeSoftware = "82006907"};
  }
  add(Family(7, "EDC16 Opel - Saab", Mpc555Edc16(3, kC1, 4096, 0x0008), kFamily7,
             {.softwareNumber = "1037371440", .vin = "W0L0ZCF3581012345", .upgradeSoftware = "1037383602"}));
  // The hardware number joins the signature at 0x600E4 with the text at 0x600F7. The signature's
  // 11 characters end at 0x600EF, so the two are not adjacent in memory.
  add(Family(8, "Marelli Fiat MJD6JF", Mpc555Alone(kC1, 4096, 0x0010), kFamily8,
             {.hardwareNumber = "MJD6JF.P2B0C02", .softwareNumber = "55195813", .sparePart = "71601243"}));
  // Positional-free info with a hardware number taken from the EEPROM maker text, not from the
  // signature.
  add(Family(9, "Marelli Suzuki UZ13DT", Mpc555Alone(kD14, 4096, 0x0010), kFamily9,
             {.hardwareNumber = "MAGNETI MARELLI", .softwareNumber = "FGP33920M68"}));
  add(Family(10, "Marelli Opel MJD", Mpc555Alone(kC2, 4096, 0x0010), kFamily10,
             {.hardwareNumber = "MAGNETI MARELLI", .softwareNumber = "FGP55206451", .vin = "W0L0XCF6875012345"}));
  // The only family-N MPC555 board with an EDC16-wired chip and an 8 KB EEPROM.
  add(Family(11, "EDC16 Ford - Mazda", Mpc555Edc16(0, kC2, 8192, 0x0008), kFamily11,
             {.softwareNumber = "1037370412", .vin = "WF0MXXGBWM8K12345"}));
  add(Family(12, "EDC16 Honda", Mpc555Edc16(1, kC1, 4096, 0x0008), kFamily12, {.softwareNumber = "1037376125"}));
  add(Family(13, "EDC16 Toyota", Mpc555Edc16(2, kD14, 4096, 0x0008), kFamily13, {.softwareNumber = "1037369963"}));
  // The hardware number comes from EEPROM 0x7F0 and the software number is the signature itself.
  // The VIN sits in internal flash at 0x6FF80.
  add(Family(20, "Delphi Ford - Jaguar", Mpc555Alone(kC1, 4096, 0x0040), kFamily20,
             {.hardwareNumber = "J7A3", .softwareNumber = "6C1Q-12A650-BE", .vin = "WF0AXXTTFA7A12345"}));
  add(Family(22, "Delphi Ssangyong", Mpc555Alone(kHigh, 4096, 0x0040), kFamily22,
             {.hardwareNumber = "6645403617A1", .softwareNumber = "66454036"}));
  // Written as a full BoardRow because no helper gives an MPC555 with a plain-wired chip at
  // 0x800000. EEPROM select 0x0010 is PCS1.
  add(Family(32, "Siemens SID 803 5WS40xxx Ford - PSA - Volvo",
             {McuModel::kMpc555, "Am29BL802C", kPlain, kHighBase, 2, kD14, 4096, 0x0010}, kFamily32,
             {.hardwareNumber = "5WS40141D-T", .softwareNumber = "853301287"}));
  // The expected software number is the searched copy at 0x1CD0A0. The older one at 0x1CC020 ends
  // at 0x1CC029, just below the window's start at 0x1CC032.
  add(Family(64, "BOSCH VAG MED9.5 FSI - MED9.1 TFSI", Mpc561("M58BW016DB", kPlain, 4096), kFamily64,
             {"0261S02214", "1037369856", "WAUZZZ8P57A123456", "0030", "8P0907115", "MED9510", "2.0l R4/4V TFSI"}));
  // Expected VIN and upgradeSoftware come from record 1, the last filled record before the erased
  // record 2 at 0x8281. Record 3 at 0x82C1 carries another prefix and must not be taken.
  // upgradeSoftware is record 1's update bytes as hex digits (08 12 40 01).
  add(Family(65, "EDC16+ Bmw - Mini (MPC562)", Mpc561("M58BW016DB", kEdc16, 8192), kFamily65,
             {.hardwareNumber = "0281013252",
              .softwareNumber = "1037372805",
              .vin = "WMWMF31050TL12345",
              .upgradeSoftware = "08124001"}));
  add(Family(66, "EDC16+ Ford - PSA (MPC562)", Mpc561("M58BW016DB", kEdc16, 8192), kFamily66,
             {.softwareNumber = "1037380123"}));
  add(Family(67, "EDC16+ VAG (MPC562)", Mpc561("M58BW016DB", kEdc16, 4096), kFamily67,
             {"0281012654", "1037369822", "WVWZZZ1KZ7P012345", "3832", "03G906016JD", "EDC16U31", "R4 1,9L EDC"}));
  add(Family(68, "EDC16+ Volvo (MPC562)", Mpc561("M58BW016DB", kPlain, 4096), kFamily68,
             {.softwareNumber = "1037383911", .vin = "YV1SW614182123456"}));
  {
    auto& f = add(Family(69, "Bmw (Moto)", Mpc561("Am29BDD160G", kPlain, 8192), kFamily69,
                         {.hardwareNumber = "0261209007", .softwareNumber = "1037364127", .vin = "WB10234J07ZC12345"}));
    // Both EEPROM flags are cleared together. Describe then prints no serial EEPROM, whatever the
    // row's 8192 size.
    f.serialPresent = false;
    f.eepromFitted = false;
  }
  add(Family(70, "EDC16+ FAL (MPC562)", Mpc561("M58BW016DB", kEdc16, 8192), kFamily70,
             {.hardwareNumber = "0281013409", .softwareNumber = "1037383785"}));
  {
    auto& f = add(Family(71, "EDC16+ Mercedes (MPC562)", Mpc561("M58BW016DB", kEdc16, 8192), kFamily71,
                         {.softwareNumber = "1037383296", .vin = "WDD1690071J123456", .upgradeSoftware = "A6461502"}));
    f.serialPresent = false;
    f.eepromFitted = false;
  }
  add(Family(72, "EDC16+ Kia (MPC562)", Mpc561("M58BW016DB", kEdc16, 8192), kFamily72,
             {.softwareNumber = "1037393450", .upgradeSoftware = "39113274"}));
  // Describe prints 2048 / 1024 = 2 KB here, and spells out the -B chip name as the bottom-boot
  // part.
  add(Family(73, "BOSCH ME9 Volvo", Mpc561("Am29BDD160G-B", kPlain, 2048), kFamily73,
             {.softwareNumber = "1037391234"}));
  // Same EEPROM offsets and positional order as family 2. The system text is the signature's tail.
  add(Family(96, "EDC16+ VAG (MPC564)", Mpc563(kEdc16, 1, kC6, 4096, 0x0008), kFamily96,
             {"0281014238", "1037381522", "3VWRW31K18M123456", "9978", "03G906021AB", "EDC16CP34", "R4 2.0L EDC"}));
  // Empty info: nothing is expected in the live or image report.
  add(Family(97, "EDC16+ Mercedes (MPC564)", Mpc563(kEdc16, 3, kMios, 8192, 0x0008), kFamily97, {}));
  {
    auto& f = add(Family(98, "Siemens SID 201 5WS40xxx Land Rover", Mpc563(kPlain, 3, kC6, 4096, 0x0040), kFamily98,
                         {.hardwareNumber = "5WS40278B-T",
                          .softwareNumber = "S18L1H140",
                          .vin = "SALLSAA146A123456",
                          .sparePart = "NNV508490"}));
    // Base and port size are set but the valid bit is not, so the host must enable the chip select
    // before it can read the chip.
    f.chipSelectValid = false;
  }
  {
    // A third board without EEPROM; the same pair of flags is cleared as for families 69 and 71.
    auto& f = add(Family(99, "EDC16+ Smart - Mitsubishi (MPC564)", Mpc563(kEdc16, 2, kMios, 4096, 0x0008), kFamily99,
                         {.softwareNumber = "1037385117", .vin = "WME4540321B123456", .upgradeSoftware = "A6401501"}));
    f.serialPresent = false;
    f.eepromFitted = false;
  }
  // CS3 left open by the boot code: an EDC16-wired chip is only looked for before the bus is
  // opened (family 98 has the closed bus, on plain lines).
  add(Family(100, "EDC16+ Bmw (MPC564)", Mpc563(kEdc16, 3, kC6, 8192, 0x0008), kFamily100,
             {.hardwareNumber = "0281014432",
              .softwareNumber = "1037391870",
              .vin = "WBAPN71060A123456",
              .upgradeSoftware = "10203041"}));
  // The hardware number is the signature itself, and the spare part is the text 0x14 below it.
  add(Family(101, "Marelli Fiat MJD6F3", Mpc563(kPlain, 3, kMios, 4096, 0x0010), kFamily101,
             {.hardwareNumber = "MJD6F3.H2A1", .softwareNumber = "55221145", .sparePart = "51842812"}));
  // Engine and upgradeSoftware are internal flash texts. The VIN comes from internal flash too,
  // while both numbers come from the EEPROM.
  add(Family(129, "BOSCH EDC7C1-C2 Iveco Tector - New Holland", Mpc555Alone(kD14, 8192, 0x0008), kFamily129,
             {.hardwareNumber = "0281010254",
              .softwareNumber = "1037366212",
              .vin = "ZCFA1TJ0002512345",
              .upgradeSoftware = "P1652C3",
              .engine = "F2BE3681A01"}));
  // upgradeSoftware at external 0xC001A directly follows the 10-character software number at
  // 0xC0010.
  add(Family(130, "BOSCH EDC16 Iveco Daily", Mpc555Edc16(3, kC1, 4096, 0x0008), kFamily130,
             {.hardwareNumber = "0281011825",
              .softwareNumber = "1037383455",
              .vin = "ZCFC35A0005123456",
              .upgradeSoftware = "50417720",
              .engine = "F1CE0481FA"}));
  // serialChipSelect 0 puts the 32 KB EEPROM on SGPIOD16. The expected engine is the signature
  // text.
  add(Family(131, "MOTOROLA SCANIA HPI DC12,DT12 - PDE DC9,DC11,DC16", Mpc555Alone(kC1, 32768, 0), kFamily131,
             {.hardwareNumber = "1754577", .softwareNumber = "1769012", .system = "EMS S6", .engine = "DC1602"}));
  {
    // Live the two parts of the engine text are joined as they are; images put a blank between.
    auto& f = add(Family(132, "MERCURY MARINE Motorola ECM555", Mpc555Alone(kC2, 4096, 0x0008), kFamily132,
                         {.softwareNumber = "8M0046", .engine = "VERADO 250L6XL"}));
    f.imageInfo = PlantedInfo{.softwareNumber = "8M0046", .engine = "VERADO 250 L6XL"};
  }
  add(Family(133, "EDC16 Renault Mascott", Mpc555Edc16(1, kC2, 4096, 0x0008), kFamily133,
             {.softwareNumber = "1037381455", .vin = "VF6MF000012345678"}));
  // No software number is expected. The VIN field is the text at EEPROM 0x263.
  add(Family(134, "BOSCH EDC7C-C1 Daf Cummins", Mpc555Alone(kD14, 8192, 0x0008), kFamily134,
             {.hardwareNumber = "2874050RX", .vin = "0L394512", .engine = "CMMNS ISBe6 285 HP"}));
  add(Family(135, "BOSCH EDC7C3 Man", Mpc555Alone(kC1, 8192, 0x0008), kFamily135,
             {.hardwareNumber = "0281010611",
              .softwareNumber = "1037382244",
              .vin = "WMA06XZZ27W123456",
              .upgradeSoftware = "P1791B3",
              .system = "EDC7C3/D26"}));
  // Families come out in the order added, which is the family order Profiles promises. Table
  // appends the failure boards after them.
  return v;
}

// Boards on which identification must fail, and why.
struct Failure {
  std::string_view name;
  std::string_view title;
  BoardRow board;
  // Set only on a board whose part number must be unrecognised. nullopt keeps the model's own part
  // number.
  std::optional<std::uint8_t> partNumber{};
  // Set only on a board whose processor version must not be the MPC500 one. It takes priority in
  // Describe's text.
  std::optional<std::uint32_t> pvr{};
};

// Each entry becomes a profile with family 0, no plants and empty info. Its name and title come
// straight from here.
const Failure kFailures[] = {
    {"mpc555-unknown", "no family signature", Mpc555Edc16(0, kC1, 8192, 0x0008)},
    {"mpc555-plain-unknown", "no family signature",
     {McuModel::kMpc555, "Am29BL802C", kPlain, kHighBase, 1, kD14, 8192, 0x0008}},
    // A 16-bit boot flash on CS0 that neither 32-bit probe knows.
    {"mpc561-noflash", "external flash not recognised", Mpc561("Am29BL802C", kPlain, 8192)},
    {"unknown-part", "unknown part number", Mpc555Alone(kC1, 8192, 0x0008), 0x37},
    // An MPC860-class core: the processor version is not the MPC500's.
    {"not-mpc500", "not an MPC500", Mpc555Alone(kC1, 8192, 0x0008), std::nullopt, 0x00500000},
};

struct Table {
  std::vector<std::string> names;  // storage behind the family-N name views
  // Families first, in family order, then one profile per kFailures entry.
  std::vector<ProfileFacts> profiles;

  Table() {
    profiles = MakeFamilies();
    // The views into names are taken only after every push_back, so no string moves once a profile
    // points at it.
    names.reserve(profiles.size());
    // The name is built from the number; family 130, for example, gives "family-130".
    for (const auto& f : profiles) names.push_back("family-" + std::to_string(f.family));
    // Index i pairs names with profiles because at this point both hold only the families;
    // failures are appended after this loop.
    for (std::size_t i = 0; i < profiles.size(); ++i) profiles[i].name = names[i];
    for (const Failure& failure : kFailures) {
      // Family 0 with no plants and no info: identification must conclude nothing and the report
      // must show nothing.
      auto& f = profiles.emplace_back(Family(0, failure.title, failure.board, {}, {}));
      // The failure names and titles are views of literals in kFailures, so they need no storage
      // in names.
      f.name = failure.name;
      f.partNumber = failure.partNumber;
      f.pvr = failure.pvr;
    }
  }
};

const Table& TheTable() {
  // Built on first use; function-local static initialization is thread-safe. The table is never
  // changed afterwards, so the spans and pointers handed out stay valid for the rest of the
  // program.
  static const Table table;
  return table;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // The value is zero-padded to `digits` uppercase hex digits and widens as needed: Hex(0x37, 2)
  // gives "0x37", Hex(0x800000, 1) gives "0x800000". The longest result, "0x" plus 8 digits, fits
  // the 16-byte buffer.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string McuText(const ProfileFacts& f) {
  // A processor version override wins over a part number, and either wins over the model name.
  if (f.pvr) return "processor version " + Hex(*f.pvr, 8);
  if (f.partNumber) return "MPC500 core, part number " + Hex(*f.partNumber, 2);
  switch (f.mcu) {
    case McuModel::kMpc555:
      return "MPC555";
    case McuModel::kMpc561:
      // Model kMpc561 is shown as MPC562 and kMpc563 as MPC564, matching the family titles.
      return "MPC562";
    case McuModel::kMpc563:
      return "MPC564";
  }
  // Reached only for a value outside the three listed models.
  return "?";
}

// Builds the one-line description, for example "MPC555, no external flash, 32 KB EEPROM on
// SGPIOD16: " followed by family 131's title.
std::string Describe(const ProfileFacts& f) {
  std::string d = McuText(f) + ", ";
  if (f.chip.empty()) {
    d += "no external flash";
  } else {
    // The -B name is spelled out as the bottom-boot part; every other chip name is shown as it
    // stands.
    const std::string chip = f.chip == "Am29BDD160G-B" ? "Am29BDD160G (bottom boot)" : std::string(f.chip);
    // For family 1 this gives the chip name, " EDC16 wiring on CS1 at 0x800000".
    d += chip + (f.wiring == kEdc16 ? " EDC16 wiring" : " plain wiring") + " on CS" + std::to_string(f.chipSelect) +
         " at " + Hex(f.chipBase, 1);
  }
  // Only eepromFitted decides this; serialPresent is not consulted.
  if (!f.eepromFitted) {
    d += ", no serial EEPROM";
  } else {
    // PCS0..3 are PORTQS bits 0x0008..0x0040.
    d += ", " + std::to_string(f.serialSize / 1024) + " KB EEPROM on " +
         (f.serialChipSelect ? "PCS" + std::to_string(std::countr_zero(f.serialChipSelect) - 3) : "SGPIOD16");
  }
  // The title follows a colon, so the board text comes first and the family's name last.
  return d + ": " + std::string(f.title);
}

}  // namespace

// A span over the static table: families in family order, then the failure boards.
std::span<const ProfileFacts> Profiles() {
  return TheTable().profiles;
}

// Linear search by exact name. It returns a pointer into the static table, or null when no profile
// matches.
const ProfileFacts* FindProfile(std::string_view name) {
  for (const auto& f : Profiles())
    if (f.name == name) return &f;
  return nullptr;
}

const PlantedInfo& ImageInfo(const ProfileFacts& facts) {
  // Falls back to the live info when the rules for images give the same values.
  return facts.imageInfo ? *facts.imageInfo : facts.info;
}

std::vector<ProfileSummary> ProfileNames() {
  std::vector<ProfileSummary> v;
  // One summary per profile, in table order, each pairing the name with Describe's line.
  for (const auto& f : Profiles()) v.push_back({std::string(f.name), Describe(f)});
  return v;
}

}  // namespace quorix::sim
