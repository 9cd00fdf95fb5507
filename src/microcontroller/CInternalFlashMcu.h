#pragma once
// What the MPC555/6 and MPC563/4 share: uniform flash blocks, the SIU and flash module
// registers, the configuration-block switch in the module's MCR, the EPEE check walked over a
// table of board wirings, and the bounded wait for a high-voltage pulse to end.

#include <cstdint>
#include <span>

#include "communication/Mpc5xx.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix {

// The internal flash of a part: uniform blocks and the configuration block (shadow row).
struct InternalFlashGeometry {
  std::uint32_t FlashSize;
  std::uint32_t BlockCount;
  std::uint32_t BlockSize;
  std::uint32_t ConfigBlockSize;
};

namespace flashreg {
// First (or only) flash module; the MCR written to map the configuration block always lives here.
inline constexpr std::uint32_t ModuleA = 0x2FC800;
inline constexpr std::uint32_t Mcr = 0x0;
inline constexpr std::uint32_t Tst = 0x4;
inline constexpr std::uint32_t Ctl = 0x8;
// CTL bits.
inline constexpr std::uint32_t Hvs = 0x80000000;  // high voltage applied, read only
inline constexpr std::uint32_t Pe = 0x4;          // 1 erase, 0 program
inline constexpr std::uint32_t Ses = 0x2;         // inside a program/erase sequence
inline constexpr std::uint32_t Ehv = 0x1;         // start the pulse
// Block select byte (CTL bits 15..8): block 0 of a module is the top bit.
constexpr std::uint32_t BlockSelect(std::uint32_t blockInModule) { return (1u << (7 - blockInModule % 8)) << 8; }
}  // namespace flashreg

// A pulse ends in microseconds (program) to a fraction of a second (erase); a module whose HVS
// never clears would otherwise hold the program forever. Whichever bound comes first ends the
// wait with a failure: the time on the link's clock, or the number of polls (for a clock that
// does not move).
inline constexpr std::uint32_t kHvsTimeoutMs = 10000;
inline constexpr std::uint32_t kHvsPollLimit = 20000;

// One register change of an attempt to raise EPEE through a board's GPIO wiring.
struct PinSetup {
  enum class Kind {
    Write32,   // register := set
    Modify32,  // register := (register AND NOT clear) OR set
    SetBits16  // 16-bit register := register OR set
  };
  Kind kind;
  std::uint32_t address;
  std::uint32_t clear;
  std::uint32_t set;
};

struct FlashModuleSetup {
  std::uint32_t McrNormal;  // normal array at its address
  std::uint32_t McrConfig;  // configuration block mapped at address 0
  std::uint32_t EpeeMask;   // CTL bits that must all read 1 for EPEE high
  // Tried in order until CTL shows EPEE; the first attempt changes nothing. Setups stay in place.
  std::span<const std::span<const PinSetup>> EpeeAttempts;
  // Register bases of the part's flash modules (module A first).
  std::span<const std::uint32_t> ModuleBases;
};

class CInternalFlashMcu : public CMicrocontroller {
public:
  std::uint32_t BlockSize(std::uint32_t index) override;
  std::uint32_t BlockAddress(std::uint32_t index) override;
  bool SetSiumcrMode(std::uint32_t value) override;
  bool CheckEpee() override;
  bool ReadChunk(std::uint32_t address, std::uint8_t* buffer4096) override;
  bool ReadConfigBlock(std::uint8_t* buffer4096) override;
  // Normal array selected, then the model's program core for the block.
  bool ProgramBlock(std::uint32_t index, const std::uint8_t* data) override;
  // Configuration block mapped, the core for it (block 0's registers and address), then unmapped.
  bool ProgramConfigBlock(const std::uint8_t* data) override;
  bool RestoreFlashState() override;

protected:
  CInternalFlashMcu(const AdapterLink& link, FtHandle handle, McuPart part, const InternalFlashGeometry& geometry,
                    const FlashModuleSetup& setup);

  // Identification, for the final constructor to call (CheckEpee must reach the final class).
  void Identify();

  // Programs block `index` (or the configuration block) page by page; false for a block that
  // does not exist.
  virtual bool ProgramCore(std::uint32_t index, const std::uint8_t* data, bool configBlock) = 0;

  enum class HvsWait { Clear, Failed, Stuck };
  // Reads CTL until HVS reads 0; Failed when a read fails, Stuck past the bounds above.
  HvsWait WaitHvsClear(std::uint32_t ctlAddress);

  bool ValidBlock(std::uint32_t index) const { return index < geometry_.BlockCount; }
  bool WriteMcr(std::uint32_t value) { return WriteWord32(flashreg::ModuleA + flashreg::Mcr, value); }

  const McuPart part_;
  const InternalFlashGeometry& geometry_;
  const FlashModuleSetup& setup_;

private:
  bool ApplyPinSetup(const PinSetup& step);
};

}  // namespace quorix
