#pragma once
// Test-side driver of a TargetConnector at line level: builds the 5-byte DSDI frames (five idle
// bits, start, mode, control, then 32 data bits or the 7-bit value and idle bits) and decodes what
// comes back on DSDO (ready bit 2, status bits 1..0, data). Written from the development-port
// notes; deliberately independent of the host's BDM code.

#include <cstdint>
#include <optional>

#include "sim/adapter/TargetConnector.h"

namespace quorix::sim::test {

struct PortReply {
  bool notReady = true;
  unsigned status = 3;  // 0 valid, 1 sequencing error, 2 interrupt, 3 null
  std::uint32_t data = 0;
  std::uint8_t shortData = 0;  // the 7 bits of a 10-bit frame's reply
};

struct RegisterWrite {
  std::uint32_t address;
  std::uint32_t value;
  unsigned width;
};

namespace ppc {
constexpr std::uint32_t MfSpr(unsigned rd, unsigned spr) {
  return 0x7C0002A6u | (rd << 21) | ((spr & 31) << 16) | ((spr >> 5) << 11);
}
constexpr std::uint32_t MtSpr(unsigned spr, unsigned rs) {
  return 0x7C0003A6u | (rs << 21) | ((spr & 31) << 16) | ((spr >> 5) << 11);
}
constexpr std::uint32_t DForm(unsigned op, unsigned rd, unsigned ra, std::int16_t d) {
  return (op << 26) | (rd << 21) | (ra << 16) | static_cast<std::uint16_t>(d);
}
// The D-form loads and stores by their primary opcode, called in assembler order: `rd, d(ra)`.
template <unsigned kOpcode>
struct LoadStore {
  constexpr std::uint32_t operator()(unsigned r, std::int16_t d, unsigned ra) const { return DForm(kOpcode, r, ra, d); }
};
inline constexpr LoadStore<32> Lwz{};
inline constexpr LoadStore<33> Lwzu{};
inline constexpr LoadStore<34> Lbz{};
inline constexpr LoadStore<36> Stw{};
inline constexpr LoadStore<37> Stwu{};
inline constexpr LoadStore<38> Stb{};
inline constexpr LoadStore<40> Lhz{};
inline constexpr LoadStore<44> Sth{};
inline constexpr LoadStore<45> Sthu{};
inline constexpr LoadStore<46> Lmw{};
constexpr std::uint32_t Addi(unsigned rd, unsigned ra, std::int16_t v) {
  return DForm(14, rd, ra, v);
}
constexpr std::uint32_t kNop = 0x60000000;
constexpr std::uint32_t kRfi = 0x4C000064;
constexpr unsigned kDpdr = 630;
}  // namespace ppc

class BdmLink {
public:
  explicit BdmLink(TargetConnector& target) : t_(target) {}

  PortReply Shift(bool mode, bool control, std::uint32_t data) {
    std::uint8_t out[5];
    out[0] = static_cast<std::uint8_t>(0x04 | (mode ? 2 : 0) | (control ? 1 : 0));
    if (mode) {
      out[1] = static_cast<std::uint8_t>((data << 1) & 0xFE);
      out[2] = out[3] = out[4] = 0;
    } else {
      for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
    }
    std::uint8_t in[5];
    for (int i = 0; i < 5; ++i) in[i] = t_.ShiftByte(out[i]);
    PortReply r;
    r.notReady = (in[0] & 0x04) != 0;
    r.status = in[0] & 3;
    r.data = (std::uint32_t{in[1]} << 24) | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 8) | in[4];
    r.shortData = static_cast<std::uint8_t>(in[1] >> 1);
    return r;
  }
  PortReply Exec(std::uint32_t instruction) { return Shift(false, false, instruction); }
  PortReply Data(std::uint32_t value) { return Shift(false, true, value); }
  PortReply Command(std::uint8_t command) { return Shift(true, true, command); }

  // Power, reset held, DSCK high and DSDI low, reset released, DSCK low: frozen in debug mode.
  void EnterDebug() {
    t_.SetSupply(true);
    t_.SetReset(true);
    t_.SetDsck(true);
    t_.SetDsdi(false);
    t_.SetReset(false);
    t_.SetDsck(false);
  }

  void SetGpr(unsigned r, std::uint32_t value) {
    Exec(ppc::MfSpr(r, ppc::kDpdr));
    Data(value);
  }
  // The register's value through DPDR, or nullopt when a step reported anything but success.
  std::optional<std::uint32_t> Gpr(unsigned r) {
    if (!Ok(Exec(ppc::MtSpr(ppc::kDpdr, r)))) return std::nullopt;
    const PortReply out = Exec(ppc::kNop);
    if (out.notReady || out.status != 0) return std::nullopt;
    return out.data;
  }

  // Runs `instruction`, then reports whether the next frame shows no error.
  bool Run(std::uint32_t instruction) {
    if (!Ok(Exec(instruction))) return false;
    return Ok(Exec(ppc::kNop));
  }

  std::optional<std::uint32_t> Read(std::uint32_t address, unsigned width = 4) {
    SetGpr(2, address);
    const std::uint32_t load = width == 4 ? ppc::Lwz(1, 0, 2) : width == 2 ? ppc::Lhz(1, 0, 2) : ppc::Lbz(1, 0, 2);
    if (!Ok(Exec(load))) return std::nullopt;
    return Gpr(1);
  }
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width = 4) {
    SetGpr(2, address);
    SetGpr(3, value);
    const std::uint32_t store = width == 4 ? ppc::Stw(3, 0, 2) : width == 2 ? ppc::Sth(3, 0, 2) : ppc::Stb(3, 0, 2);
    return Run(store);
  }
  std::optional<std::uint32_t> ReadSpr(unsigned spr) {
    if (!Ok(Exec(ppc::MfSpr(1, spr)))) return std::nullopt;
    return Gpr(1);
  }
  bool WriteSpr(unsigned spr, std::uint32_t value) {
    SetGpr(2, value);
    return Run(ppc::MtSpr(spr, 2));
  }

  static bool Ok(const PortReply& r) { return !r.notReady && (r.status == 0 || r.status == 3); }

private:
  TargetConnector& t_;
};

}  // namespace quorix::sim::test
