/*
 * Generates deterministic filler for flash and EEPROM images from one 64-bit state seeded by a
 * string. Every draw goes through Next, so the same seed and the same sequence of fill calls give
 * the same bytes. FillFlash cuts the image into kUnitBytes units and fills each with code (Code,
 * built from Instruction and Register), maps (Tables) or 0xFF; FillEeprom writes 16-byte records.
 * Words and halfwords are written big-endian through PutWord and PutHalf, which drop bytes past
 * the end of the span, so a unit's last function or map is just cut off.
 */
#include "sim/boards/FirmwareFiller.h"

#include <algorithm>
#include <vector>

namespace quorix::sim {

namespace {

void PutWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t word) {
  for (unsigned k = 0; k < 4 && at + k < bytes.size(); ++k)
    bytes[at + k] = static_cast<std::uint8_t>(word >> (24 - 8 * k));
}

void PutHalf(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t half) {
  if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(half >> 8);
  if (at + 1 < bytes.size()) bytes[at + 1] = static_cast<std::uint8_t>(half);
}

constexpr std::uint32_t kMflrR0 = 0x7C0802A6;
constexpr std::uint32_t kMtlrR0 = 0x7C0803A6;
constexpr std::uint32_t kBlr = 0x4E800020;

}  // namespace

FirmwareFiller::FirmwareFiller(std::string_view seed) : state_(0xCBF29CE484222325ull) {
  // Each seed byte is folded in with xor and then multiply, so different seed strings start
  // different sequences.
  for (char c : seed) state_ = (state_ ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
}

// splitmix64: fast, and the same sequence on every platform.
std::uint32_t FirmwareFiller::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // Keeps bits 16..47 of the mixed value as the 32-bit draw.
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
}

// Compilers use a handful of registers most of the time.
std::uint32_t FirmwareFiller::Register() {
  static constexpr std::uint8_t kUsual[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 31, 30, 29, 28, 2, 13};
  // Below picks an index, so each of the 17 listed registers is equally likely.
  return kUsual[Below(sizeof kUsual)];
}

std::uint32_t FirmwareFiller::Instruction() {
  const std::uint32_t d = Register() << 21, a = Register() << 16;
  // Word offsets run from 0 to 252; the halfword forms halve them to 0..126.
  const std::uint32_t offset = (Below(64) * 4) & 0xFFFF;
  switch (Below(12)) {
    case 0:
      return 0x80000000 | d | a | offset;  // lwz
    case 1:
      return 0x90000000 | d | a | offset;  // stw
    case 2:
      return 0xA0000000 | d | a | (offset >> 1);  // lhz
    case 3:
      return 0xB0000000 | d | a | (offset >> 1);  // sth
    case 4:
      // Below(512) - 256 wraps below zero, and the 16-bit mask leaves a signed immediate from -256
      // to 255.
      return 0x38000000 | d | a | ((Below(512) - 256) & 0xFFFF);  // addi
    case 5:
      return 0x3C000000 | d | (Below(0x40) << 8);  // lis
    case 6:
      return 0x60000000 | d | a | Below(0x10000);  // ori
    case 7:
      return 0x54000000 | d | a | Below(32) << 11 | Below(32) << 6 | Below(32) << 1;  // rlwinm
    case 8:
      return 0x2C000000 | Below(8) << 23 | a | Below(100);  // cmpwi
    case 9:
      return 0x40000000 | (Below(2) ? 12u : 4u) << 21 | Below(32) << 16 | (Below(64) * 4);  // bc
    case 10:
      // A word count of 0..65535 is scaled by 4, shifted down by 0x20000 and masked to the 26-bit
      // field. This gives a call displacement from -128 KB up to just under +128 KB, with the link
      // bit set by 0x48000001.
      return 0x48000001 | ((Below(0x10000) * 4 - 0x20000) & 0x03FFFFFC);  // bl
    default:
      return 0x7C000378 | d | a | Register() << 11;  // or (mr)
  }
}

void FirmwareFiller::Code(std::span<std::uint8_t> unit) {
  std::size_t at = 0;
  while (at < unit.size()) {
    // Frames are 16..72 bytes in steps of 8. With frame 16, the first word's low half is 0xFFF0,
    // r0 (holding the link register after kMflrR0) is stored at 20(r1), and the epilogue reloads
    // it from 20 and adds 16 back to r1.
    const std::uint32_t frame = 16 + 8 * Below(8);
    std::vector<std::uint32_t> function = {0x94210000 | (-frame & 0xFFFF), kMflrR0, 0x90010000 | (frame + 4)};
    // Each function has 6 to 45 body instructions between prologue and epilogue.
    for (std::uint32_t n = 6 + Below(40); n > 0; --n) function.push_back(Instruction());
    for (std::uint32_t w : {0x80010000 | (frame + 4), kMtlrR0, 0x38210000 | frame, kBlr}) function.push_back(w);
    for (std::uint32_t w : function) {
      PutWord(unit, at, w);
      at += 4;
    }
  }
}

// Maps as engine software keeps them: sizes, an ascending axis for each dimension, then a smooth
// surface of values.
void FirmwareFiller::Tables(std::span<std::uint8_t> unit) {
  std::size_t at = 0;
  while (at < unit.size()) {
    // Each axis has 4..16 points, so a map takes 4 + 2(nx+ny) + 2·nx·ny bytes: 52 for 4×4 and 580
    // for 16×16.
    const std::uint32_t nx = 4 + Below(13), ny = 4 + Below(13);
    PutHalf(unit, at, nx);
    PutHalf(unit, at + 2, ny);
    at += 4;
    for (std::uint32_t n : {nx, ny}) {
      // A start below 600 and a fixed step of 50..449 make every axis strictly rising; 16 points
      // reach at most 599 + 15 × 449 = 7334.
      std::uint32_t v = Below(600), step = 50 + Below(400);
      for (std::uint32_t i = 0; i < n; ++i, v += step, at += 2) PutHalf(unit, at, v);
    }
    // Values rise linearly with x and y from a base below 20000, plus noise below 16. At 16×16 the
    // top is at most 19999 + 2 × 15 × 299 + 15 = 28984, which still fits in 16 bits.
    const std::uint32_t base = Below(20000), sx = Below(300), sy = Below(300);
    for (std::uint32_t y = 0; y < ny; ++y)
      for (std::uint32_t x = 0; x < nx; ++x, at += 2) PutHalf(unit, at, base + x * sx + y * sy + Below(16));
  }
}

void FirmwareFiller::FillFlash(std::span<std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kUnitBytes) {
    auto unit = bytes.subspan(at, std::min<std::size_t>(kUnitBytes, bytes.size() - at));
    // The first unit is always code. Later units are code for draws 0..54, maps for 55..79 and
    // erased for 80..99.
    const std::uint32_t pick = at == 0 ? 0 : Below(100);
    if (pick < 55)
      Code(unit);
    else if (pick < 80)
      Tables(unit);
    else
      std::fill(unit.begin(), unit.end(), std::uint8_t{0xFF});
  }
}

// 16-byte records (a counter, data bytes and a sum), and erased space. Data bytes that would read
// as letters or digits are moved out of that range so that no text appears by chance.
void FirmwareFiller::FillEeprom(std::span<std::uint8_t> bytes) {
  std::uint8_t counter = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    auto record = bytes.subspan(at, std::min<std::size_t>(16, bytes.size() - at));
    // Draws 0..3 of 10 leave a record erased; the counter advances only in written records.
    if (Below(10) < 4) {
      std::fill(record.begin(), record.end(), std::uint8_t{0xFF});
      continue;
    }
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < record.size(); ++k) {
      auto b = static_cast<std::uint8_t>(k == 0 ? counter++ : Below(256));
      // The last byte takes the negated running sum of the bytes before it.
      if (k + 1 == record.size()) b = static_cast<std::uint8_t>(-sum);
      // Setting bit 7 moves '0'..'9', 'A'..'Z' and 'a'..'z' into 0xB0..0xFA, outside ASCII.
      if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) b |= 0x80;
      record[k] = b;
      sum = static_cast<std::uint8_t>(sum + b);
    }
  }
}

}  // namespace quorix::sim
