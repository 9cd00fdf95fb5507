/*
 * Builds one fixture per ECU family and turns it into test images. CodeLikeImages fills a board's
 * internal, external and serial images with seeded PowerPC-looking words, sized from kShapes and
 * the family's serial EEPROM parameters. PlantAll then overwrites chosen addresses with signature
 * and identity texts. ImagesOf runs both steps for a fixture, planting the signature before the
 * info texts. The fixture list is built once on first use and shared by reference; FixtureOf and
 * ShapeOf search it and kShapes linearly and throw logic_error on a miss. Expected and Describe
 * turn values and results into comparable and printable form.
 */
#include "FamilyFixtures.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "identification/FamilyTable.h"

namespace quorix::testing {
namespace {

constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

// The MPC555 internal image: 448 KB of flash and the 4096-byte configuration block.
constexpr std::size_t kMpc555Int = 0x71000;
// The MPC563 internal image size: 0x80000 bytes plus a further 4096.
constexpr std::size_t kMpc563Int = 0x81000;

// One row per Board value, read by ShapeOf. The columns are the board, its MCU, the external flash
// state (present, data line wiring), the stored internal and external image sizes (0 meaning no
// stored image), and the two image flags identification should report. The Mpc561 row has no
// internal image, so its fixtures hold only external and serial data.
const BoardShape kShapes[] = {
    {Board::Mpc555NoExtFlash, McuPart::Mpc555, {false, DataLines::Plain}, kMpc555Int, 0, false, false},
    {Board::Mpc555Edc16, McuPart::Mpc555, {true, DataLines::Edc16}, kMpc555Int, 0x100000, true, false},
    {Board::Mpc555Plain, McuPart::Mpc555, {true, DataLines::Plain}, kMpc555Int, 0x100000, true, false},
    {Board::Mpc561, McuPart::Mpc561, {true, DataLines::Plain}, 0, 0x200000, false, true},
    {Board::Mpc563, McuPart::Mpc563, {true, DataLines::Plain}, kMpc563Int, 0x200000, false, true},
};

using B = Board;

// Each entry gives family, board, signature plants, info plants, the values extraction from stored
// images must yield, and the live values; unnamed value lists fill hw, sw, vin, upg, spare, system
// and engine in that order. For family 3 the expected VIN and update come from record 2, the last
// one before the record whose head reads "0000000000", so record 4 is ignored. Family 67's system
// joins the signature tail "EDC16U" with the "31" planted right after it, at 0x3FA58 + 19 =
// 0x3FA6B.
std::vector<FamilyFixture> BuildFixtures() {
  // Family 64 keeps its numbers around the software number at p.
  constexpr std::uint32_t p = 0x1CD100;
  // clang-format off
  std::vector<FamilyFixture> f = {
      {1, B::Mpc555Edc16, {{Int, 0x1FA86, "EDC16C8-1.10 M"}},
       {{Int, 0x1FAD2, "0281010332"}, {Int, 0x20010, "1037366536"}},
       {.hw = "0281010332", .sw = "1037366536"}, {}},
      {2, B::Mpc555Edc16, {{Int, 0x27A96, "EDC16U/2.1"}},
       {{Ser, 0x49, "0281011883"}, {Ser, 0x26, "1037369819"}, {Ser, 0x145, "WVWZZZ1KZ6W123456"},
        {Ser, 0x86, "0005"}, {Ser, 0x66, "03G906016CL"}, {Ser, 0x72, "BKC 1.9 TDI"}},
       {"0281011883", "1037369819", "WVWZZZ1KZ6W123456", "0005", "03G906016CL", "EDC16U/2.1", "BKC 1.9 TDI"}, {}},
      {3, B::Mpc555Edc16, {{Int, 0x10200, "BMW EDC16C"}},
       {{Ext, 0x824A, "1037364021"}, {Ext, 0x6000, "0281011122"},
        {Ext, Head(0x6000, 0), "WBAPX71040"}, {Ext, Tail(0x6000, 0), "C111111"}, {Ext, Update(0x6000, 0), "\x01\x02\x03\x04"},
        {Ext, Head(0x6000, 1), "WBAPX71040"}, {Ext, Tail(0x6000, 1), "C222222"}, {Ext, Update(0x6000, 1), "\x05\x06\x07\x08"},
        {Ext, Head(0x6000, 2), "WBAPX71050"}, {Ext, Tail(0x6000, 2), "C333333"}, {Ext, Update(0x6000, 2), "\x12\xAB\x34\xCD"},
        {Ext, Head(0x6000, 3), "0000000000"},
        {Ext, Head(0x6000, 4), "WBAPX71060"}, {Ext, Tail(0x6000, 4), "C444444"}, {Ext, Update(0x6000, 4), "\x09\x09\x09\x09"}},
       {.hw = "0281011122", .sw = "1037364021", .vin = "WBAPX71050C333333", .upg = "12AB34CD"}, {}},
      {4, B::Mpc555Edc16, {{Int, 0x1E57E, "EDC16C/C2-4.x"}},
       {{Ext, 0x10, "1037367307"}, {Ext, 0x1A, "44030416"}, {Ser, 0x620, "WDD2110161A123456"}},
       {.sw = "1037367307", .vin = "WDD2110161A123456", .upg = "44030416"}, {}},
      {5, B::Mpc555Edc16, {{Ext, 0xF1AF9, "EDC16C0-7.1/014/C182/"}},
       {{Int, 0x20010, "1037353311"}},
       {.sw = "1037353311"}, {}},
      {6, B::Mpc555Edc16, {{Ext, 0xEF33F, "EDC16C3-9.21/015/P190/X/9C_W84"}},
       {{Ext, 0xE0010, "1037372733"}, {Ext, 0xE001A, "29002118"},
        {Ser, 0x46, "VF1LM1B0H36123456"}, {Ser, 0xC0, "VF1KM1B0H36654321"}},
       {.sw = "1037372733", .vin = "VF1KM1B0H36654321", .upg = "29002118"},
       {.sw = "1037372733", .vin = "VF1LM1B0H36123456", .upg = "29002118"}},
      {7, B::Mpc555Edc16, {{Int, 0x1B6C8, "EDC16C9 M"}},
       {{Ser, 0x26, "1037364545"}, {Ser, 0xC2, "W0L0AHL3575123456"}, {Ext, 0x60010, "1037367000"}},
       {.sw = "1037364545", .vin = "W0L0AHL3575123456", .upg = "1037367000"}, {}},
      {8, B::Mpc555NoExtFlash, {{Int, 0x600BC, "MJD6JF.S1 A"}},
       {{Int, 0x600CF, "C01"}, {Int, 0x6009A, "55195787"}, {Int, 0x600A8, "51793118"}},
       {.hw = "MJD6JF.S1 AC01", .sw = "55195787", .spare = "51793118"}, {}},
      {9, B::Mpc555NoExtFlash, {{Int, 0x60090, "UZ13DT"}},
       {{Ser, 0x7D, "MAG6JO2A0012345"}, {Ser, 0x72, "3392086G"}},
       {.hw = "MAG6JO2A0012345", .sw = "FGP3392086G"}, {}},
      {10, B::Mpc555NoExtFlash, {{Int, 0x600C1, "01246JO"}},
       {{Ser, 0x7D, "MAG6JO0E0054321"}, {Ser, 0x72, "55200380"}, {Ser, 0x61, "W0L0XCF0814123456"}},
       {.hw = "MAG6JO0E0054321", .sw = "FGP55200380", .vin = "W0L0XCF0814123456"}, {}},
      {11, B::Mpc555Edc16, {{Int, 0x1AD7E, "EDC16C3/9.18    M"}},
       {{Ext, 0x10, "1037368012"}, {Ser, 0x5E0, "WF0XXXGCDX6A12345"}},
       {.sw = "1037368012", .vin = "WF0XXXGCDX6A12345"}, {}},
      {12, B::Mpc555Edc16, {{Int, 0x27A98, "EDC16C7-x.x"}},
       {{Ext, 0x10, "1037380123"}},
       {.sw = "1037380123"}, {}},
      {13, B::Mpc555Edc16, {{Int, 0x1FA64, "BOSCH EDC16/EDC16C10"}},
       {{Ser, 0x26, "1037375512"}},
       {.sw = "1037375512"}, {}},
      {20, B::Mpc555NoExtFlash, {{Int, 0x60045, "12A650"}},
       {{Int, 0x60040, "4S71-12A650-ME"}, {Ser, 0x7F0, "F7C1"}, {Int, 0x6FF80, "WF0AXXWPMA1234567"}},
       {.hw = "F7C1", .sw = "4S71-12A650-ME", .vin = "WF0AXXWPMA1234567"}, {}},
      {22, B::Mpc555NoExtFlash, {{Int, 0x100, "HC001014"}},
       {{Ser, 0x7E8, "A66454034170"}, {Int, 0x60000, "66454034"}},
       {.hw = "A66454034170", .sw = "66454034"}, {}},
      {32, B::Mpc555Plain, {{Ext, 0x6300, "5WS40262B-T"}},
       {{Ext, 0x62B4, "242351230"}},
       {.hw = "5WS40262B-T", .sw = "242351230"}, {}},
      {64, B::Mpc561, {{Ext, 0x1C21F5, "MED9510"}},
       {{Ext, p - 50, "8P0907115"}, {Ext, p - 37, "2.0l R4/4V TFSI"}, {Ext, p - 16, "0040"},
        {Ext, p - 11, "0261S02129"}, {Ext, p, "1037393302"}, {Ser, 0x85, "WAUZZZ8P27A123456"}},
       {"0261S02129", "1037393302", "WAUZZZ8P27A123456", "0040", "8P0907115", "MED9510", "2.0l R4/4V TFSI"}, {}},
      // The signature straddles the boundary of the two blocks of the second search window.
      {65, B::Mpc561, {{Ext, 0x4E7FC, "BMW EDC16C"}},
       {{Ext, 0x10150, "1037395533"}, {Ext, 0x8000, "0281012754"},
        {Ext, Head(0x8000, 0), "WMWMF31000"}, {Ext, Tail(0x8000, 0), "TH12345"}, {Ext, Update(0x8000, 0), "\x10\x20\x30\x40"},
        {Ext, Head(0x8000, 1), "WMWMF31000"}, {Ext, Tail(0x8000, 1), "TH67890"}, {Ext, Update(0x8000, 1), "\x0A\x0B\x0C\x0D"},
        {Ext, Head(0x8000, 2), "0000000000"}},
       {.hw = "0281012754", .sw = "1037395533", .vin = "WMWMF31000TH67890", .upg = "0A0B0C0D"}, {}},
      {66, B::Mpc561, {{Ext, 0x1C0400, "EDC16C34"}},
       {{Ser, 0x26, "1037394011"}},
       {.sw = "1037394011"}, {}},
      {67, B::Mpc561, {{Ext, 0x3FA58, "BOSCH EDC16+/EDC16U"}},
       {{Ext, 0x3FA6B, "31"}, {Ser, 0x49, "0281013270"}, {Ser, 0x34, "1037383736"}, {Ser, 0x145, "WAUZZZ4F06N123456"},
        {Ser, 0x86, "0010"}, {Ser, 0x66, "03G906016HJ"}, {Ser, 0x72, "BRE 2.0 TDI"}},
       {"0281013270", "1037383736", "WAUZZZ4F06N123456", "0010", "03G906016HJ", "EDC16U31", "BRE 2.0 TDI"}, {}},
      {68, B::Mpc561, {{Ext, 0x3F9B0, "BOSCH EDC16+/EDC16C31"}},
       {{Ext, 0x1C0010, "1037383312"}, {Ser, 0xF00, "YV1SW614162123456"}},
       {.sw = "1037383312", .vin = "YV1SW614162123456"}, {}},
      {69, B::Mpc561, {{Ext, 0x775C4, "CCP Driver V3.0.3 MPC555"}},
       {{Ext, 0x2000, "0261208123"}, {Ext, 0x80420, "1037501234"}, {Ext, 0x110230, "WB10411A09ZN12345"}},
       {.hw = "0261208123", .sw = "1037501234", .vin = "WB10411A09ZN12345"}, {}},
      {70, B::Mpc561, {{Ext, 0x2FA28, "BOSCH/EDC16C39-4.5x"}},
       {{Ext, 0x2FA76, "0281012900"}, {Ext, 0x30010, "1037390111"}},
       {.hw = "0281012900", .sw = "1037390111"}, {}},
      {71, B::Mpc561, {{Ext, 0x3DC20, "BOSCH EDC16+/EDC16C32-4.x"}},
       {{Ext, 0x1C0010, "1037379913"}, {Ext, 0x1C001A, "10379555"}, {Ext, 0xD5E4, "WDB2110161A654321"}},
       {.sw = "1037379913", .vin = "WDB2110161A654321", .upg = "10379555"}, {}},
      {72, B::Mpc561, {{Ext, 0x3DCB0, "BOSCH EDC16C39/5.4x"}},
       {{Ext, 0x10150, "1037392222"}, {Ext, 0x1015A, "39115271"}},
       {.sw = "1037392222", .upg = "39115271"}, {}},
      {73, B::Mpc561, {{Ext, 0x1C2265, "ME90C"}},
       {{Ser, 0x26, "1037500111"}},
       {.sw = "1037500111"}, {}},
      {96, B::Mpc563, {{Ext, 0x3FA54, "BOSCH EDC16C+/EDC16CP34"}},
       {{Ser, 0x49, "0281014567"}, {Ser, 0x26, "1037394900"}, {Ser, 0x86, "0020"}, {Ser, 0x66, "03G906021AB"},
        {Ser, 0x72, "BKD 2.0 TDI"}, {Ser, 0x145, "3VWRV09M17M123456"}},
       {"0281014567", "1037394900", "3VWRV09M17M123456", "0020", "03G906021AB", "EDC16CP34", "BKD 2.0 TDI"}, {}},
      {97, B::Mpc563, {{Ext, 0x3F470, "BOSCH EDC16+/EDC16CP31-6.x"}}, {}, {}, {}},
      {98, B::Mpc563, {{Ext, 0x6900, "5WS40061D-T"}},
       {{Ext, 0x68B4, "7H32-12A6"}, {Ext, 0x150003, "SALLSAA146A123456"}, {Ext, 0x15029A, "NNV503980"}},
       {.hw = "5WS40061D-T", .sw = "7H32-12A6", .vin = "SALLSAA146A123456", .spare = "NNV503980"}, {}},
      {99, B::Mpc563, {{Ext, 0x3F128, "BOSCH EDC16+/EDG16C33-3.X"}},
       {{Ext, 0x1C0010, "1037381234"}, {Ext, 0x1C001A, "A6391501"}, {Ext, 0xD8D8, "WME4513011B123456"}},
       {.sw = "1037381234", .vin = "WME4513011B123456", .upg = "A6391501"}, {}},
      {100, B::Mpc563, {{Ext, 0x4F000, "BMW EDC16C"}},
       {{Ext, 0x10150, "1037396000"}, {Ext, 0x8000, "0281013000"},
        {Ext, Head(0x8000, 0), "WBAVB71000"}, {Ext, Tail(0x8000, 0), "PK11111"}, {Ext, Update(0x8000, 0), "\xDE\xAD\xBE\xEF"},
        {Ext, Head(0x8000, 1), "0000000000"}},
       {.hw = "0281013000", .sw = "1037396000", .vin = "WBAVB71000PK11111", .upg = "DEADBEEF"}, {}},
      {101, B::Mpc563, {{Ext, 0x800D8, "MJD6F3.P2 E"}},
       {{Ext, 0x800B6, "51820000"}, {Ext, 0x800C4, "55212345"}},
       {.hw = "MJD6F3.P2 E", .sw = "51820000", .spare = "55212345"}, {}},
      {129, B::Mpc555NoExtFlash, {{Int, 0xFF9C, "BOSCH EDC7C/C1 MPC555"}},
       {{Ser, 0x40, "0281010254"}, {Ser, 0x26, "1037363985"}, {Int, 0x69460, "ZCFA1AD0002123456"},
        {Int, 0x6D2DC, "P1640V5"}, {Int, 0x6D2FD, "TECTOR 6CYL"}},
       {.hw = "0281010254", .sw = "1037363985", .vin = "ZCFA1AD0002123456", .upg = "P1640V5", .engine = "TECTOR 6CYL"},
       {}},
      {130, B::Mpc555Edc16, {{Ext, 0xE040D, "EDC16C8/242/C315/"}},
       {{Ser, 0x40, "0281012345"}, {Ext, 0xC0010, "1037370789"}, {Ext, 0xC001A, "50412345"},
        {Ext, 0xE848C, "ZCFC35A0005123456"}, {Ext, 0xF17B1, "F1AE0481HA"}},
       {.hw = "0281012345", .sw = "1037370789", .vin = "ZCFC35A0005123456", .upg = "50412345", .engine = "F1AE0481HA"},
       {}},
      {131, B::Mpc555NoExtFlash, {{Int, 0x67FC0, "DC1201"}},
       {{Int, 0x6FFDC, "1888888"}, {Int, 0x67FB0, "1510592"}, {Int, 0x67FB8, "HPI S6"}},
       {.hw = "1888888", .sw = "1510592", .system = "HPI S6", .engine = "DC1201"}, {}},
      {132, B::Mpc555NoExtFlash, {{Int, 0x7005, "ECM5550202"}},
       {{Int, 0x60168, "864327"}, {Int, 0x60151, "OPTIMAX200"}, {Int, 0x6018B, "2006"}},
       {.sw = "864327", .engine = "OPTIMAX200 2006"}, {.sw = "864327", .engine = "OPTIMAX2002006"}},
      {133, B::Mpc555Edc16, {{Ext, 0xE0327, "EDC16C3-9.21/015/P190/X/CA_M2S"}},
       {{Ser, 0x26, "1037361234"}, {Ser, 0xA0, "VF6MF000012345678"}},
       {.sw = "1037361234", .vin = "VF6MF000012345678"}, {}},
      // The J1939 text straddles the 4096-byte boundary at 0x60000.
      {134, B::Mpc555NoExtFlash, {{Int, 0x5FFF8, "BigEndian   J1939"}, {Ser, 0x1B0, "CMMNS ISBe4 250 E3"}},
       {{Ser, 0x202, "504073032"}, {Ser, 0x263, "0L123456"}},
       {.hw = "504073032", .vin = "0L123456", .engine = "CMMNS ISBe4 250 E3"}, {}},
      {135, B::Mpc555NoExtFlash, {{Int, 0x13D8C, "BOSCH EDC7C/C3 MPC555"}},
       {{Ser, 0x40, "0281011412"}, {Ser, 0x26, "1037366221"}, {Int, 0x58825, "WMA06XZZ17W123456"},
        {Int, 0x58843, "EDC7C3 D20"}, {Int, 0x1DC71, "P1710V8"}},
       {.hw = "0281011412", .sw = "1037366221", .vin = "WMA06XZZ17W123456", .upg = "P1710V8", .system = "EDC7C3 D20"},
       {}},
  };  // clang-format on

  // A live list left at its default (all seven fields empty) copies fromImages, so only families 6
  // and 132 spell out live values. Family 6 expects the serial VIN at 0x46 live but the one at
  // 0xC0 from images; family 132 expects its engine text live without the joining space. A fixture
  // therefore cannot expect an all-empty live result beside non-empty image values.
  for (FamilyFixture& fixture : f) {
    if (fixture.live == InfoValues{}) fixture.live = fixture.fromImages;
  }
  return f;
}

}  // namespace

// Linear search of kShapes; each Board enumerator has one row, so the throw is reached only for a
// value outside the table, such as one cast from an integer.
const BoardShape& ShapeOf(Board board) {
  for (const BoardShape& shape : kShapes) {
    if (shape.board == board) return shape;
  }
  throw std::logic_error("board without shape");
}

const std::vector<FamilyFixture>& FamilyFixtures() {
  // Built on the first call only (a function-local static, initialized once even with concurrent
  // callers), so the returned reference, and the string_views into literals inside it, stay valid
  // for the whole run.
  static const std::vector<FamilyFixture> fixtures = BuildFixtures();
  return fixtures;
}

// Linear search by family number; a number with no fixture, for example 14, throws logic_error
// carrying that number rather than returning a default.
const FamilyFixture& FixtureOf(std::uint32_t family) {
  for (const FamilyFixture& fixture : FamilyFixtures()) {
    if (fixture.family == family) return fixture;
  }
  throw std::logic_error("no fixture for family " + std::to_string(family));
}

// Maps Int to intFlash and Ext to ext; every other Space value lands on ser.
std::vector<std::uint8_t>& EcuImages::Of(Space space) {
  return space == Space::Int ? intFlash : space == Space::Ext ? ext : ser;
}

// The same board, family and seed always give the same bytes, because std::mt19937 is fully
// specified by the standard. The serial image takes its size from SerialParametersFor with the
// signature flag set, and stays empty when that reports no EEPROM.
EcuImages CodeLikeImages(Board board, std::uint32_t family, std::uint32_t seed) {
  // Primary opcodes that dominate compiled PowerPC code: addi, addis, lwz, stw, b, bc, rlwinm,
  // cmpwi, ori, and the 31 group.
  static constexpr std::uint8_t kOpcodeBytes[] = {0x38, 0x3C, 0x80, 0x81, 0x90, 0x91, 0x48, 0x41,
                                                  0x40, 0x54, 0x2C, 0x60, 0x7C, 0x7D, 0x4E, 0x94};
  // One generator feeds all three images in the order internal, external, serial, so changing an
  // image size or that order changes the bytes of every later image.
  std::mt19937 random(seed);
  const auto fill = [&random](std::vector<std::uint8_t>& image, std::size_t size) {
    image.resize(size);
    // Whole words only: a size that is not a multiple of four leaves its last one to three bytes
    // at the zero that resize gave them.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
      const std::uint32_t word = random();
      // The top four bits of the word (0..15) pick one of the sixteen table entries for the first
      // byte, so each word starts like an instruction. The other three bytes are the word's lower
      // 24 bits, high byte first; for example, word 0x3123ABCD gives entry 3, then 0x23, 0xAB,
      // 0xCD.
      image[i] = kOpcodeBytes[word >> 28];
      image[i + 1] = static_cast<std::uint8_t>(word >> 16);
      image[i + 2] = static_cast<std::uint8_t>(word >> 8);
      image[i + 3] = static_cast<std::uint8_t>(word);
    }
  };
  // ShapeOf throws for a board without a row, before any image is sized.
  const BoardShape& shape = ShapeOf(board);
  const SerialParameters serial = SerialParametersFor(shape.mcu, family, true);
  EcuImages images;
  fill(images.intFlash, shape.intSize);
  fill(images.ext, shape.extSize);
  fill(images.ser, serial.present ? serial.size : 0);
  return images;
}

// Copies each plant into its image in list order, so a later plant overwrites any earlier one it
// overlaps; images are never grown.
void PlantAll(EcuImages& images, const std::vector<PlantedBytes>& plants) {
  for (const PlantedBytes& plant : plants) {
    std::vector<std::uint8_t>& image = images.Of(plant.space);
    // Rejects a plant whose last byte would lie past the image; for example, 10 bytes at 0x4FDF7
    // need an image of at least 0x4FE01 bytes.
    if (plant.address + plant.bytes.size() > image.size())
      throw std::logic_error("plant beyond the image at " + std::to_string(plant.address));
    // Only the string_view's characters are copied, with no terminating zero, so
    // "\x01\x02\x03\x04" plants exactly four bytes.
    std::copy(plant.bytes.begin(), plant.bytes.end(), image.begin() + plant.address);
  }
}

EcuImages ImagesOf(const FamilyFixture& fixture) {
  // The seed depends only on the family, so every call for one fixture rebuilds identical filler.
  // Info texts are planted after the signature and therefore win wherever the two overlap.
  EcuImages images = CodeLikeImages(fixture.board, fixture.family, fixture.family * 7919u);
  PlantAll(images, fixture.signature);
  PlantAll(images, fixture.info);
  return images;
}

// Builds the result a correct extraction should return: every non-empty value is stored in its
// field and marked found. All-empty values, as for family 97, give a result with nothing found,
// not even the any flag.
EcuInfoResult Expected(const InfoValues& values) {
  EcuInfoResult result;
  const std::pair<InfoField, std::string_view> fields[] = {
      {InfoField::HardwareNumber, values.hw}, {InfoField::SoftwareNumber, values.sw},
      {InfoField::Vin, values.vin},           {InfoField::UpgradeSoftware, values.upg},
      {InfoField::SparePart, values.spare},   {InfoField::System, values.system},
      {InfoField::Engine, values.engine},
  };
  for (const auto& [field, value] : fields) {
    if (value.empty()) continue;
    result.values.Field(field) = std::string(value);
    result.found[static_cast<std::size_t>(field)] = true;
    // Index 0 of found is the any-field flag that Describe prints as "any"; it is set as soon as
    // one field is found.
    result.found[0] = true;
  }
  return result;
}

// Prints each entry as name, + or -, and for fields the bracketed value, so a failing comparison
// shows which field differs. For example, family 1 reads "any+ HW+[0281010332] SW+[1037366536]
// VIN-[] ...".
std::string Describe(const EcuInfoResult& result) {
  static constexpr std::string_view kNames[] = {"any", "HW", "SW", "VIN", "UPG", "Spare", "System", "Engine"};
  std::string text;
  for (int i = 0; i < 8; ++i) {
    text += std::string(kNames[i]) + (result.found[i] ? "+" : "-");
    // Index 0 has no value to print; indexes 1 to 7 are cast back to InfoField to read the stored
    // text, matching the field order of kNames.
    if (i > 0) text += "[" + result.values.Field(static_cast<InfoField>(i)) + "]";
    text += " ";
  }
  return text;
}

}  // namespace quorix::testing
