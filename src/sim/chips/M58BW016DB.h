#pragma once
// ST/Numonyx M58BW016DB (bottom boot): 2 MB as 512K words of 32 bits (word address = byte
// offset / 4), 8 parameter blocks of 8 KB then 31 main blocks of 64 KB. Intel-style commands,
// decoded on DQ7..DQ0 alone: FF read array, 90 read signature (manufacturer 0x20 at word 0,
// device 0x8835 at word 1, upper data lines 0), 70 read status, 50 clear status, 20 + D0 block
// erase, 40 or 10 + address/data program, B0 suspend and D0 resume. Program and erase leave the
// chip answering with its status register; signature and status reads go on until FF.
//
// Status register: 0x80 ready, 0x40 erase suspended, 0x20 erase error, 0x10 program error,
// 0x04 program suspended, 0x02 block protected. A 20 not followed by D0 is a command sequence
// error (0x30). While an operation runs only 70 and B0 are accepted.
//
// Board options: WP low protects the 4 outermost parameter blocks and all main blocks; RP low
// protects every block. Program or erase of a protected block fails with 0x02 and changes nothing.

#include <cstdint>

#include "sim/chips/FlashChip.h"

namespace quorix::sim {

struct M58Timing {
  std::uint32_t programMicros;
  std::uint32_t eraseMicrosPer64K;
  std::uint32_t eraseMinMicros;
};

class M58BW016DB final : public FlashChip {
 public:
  static constexpr std::uint32_t kManufacturer = 0x20;
  static constexpr std::uint32_t kDevice = 0x8835;
  static constexpr std::uint32_t kReady = 0x80;
  static constexpr std::uint32_t kEraseSuspended = 0x40;
  static constexpr std::uint32_t kEraseError = 0x20;
  static constexpr std::uint32_t kProgramError = 0x10;
  static constexpr std::uint32_t kProgramSuspended = 0x04;
  static constexpr std::uint32_t kBlockProtected = 0x02;
  // Typical figures: 10 us per word, about 1 s per main block, 0.6 s per parameter block.
  static constexpr M58Timing kTiming = {10, 1000000, 600000};

  explicit M58BW016DB(Clock& clock);

  std::string_view Name() const override { return "M58BW016DB"; }
  bool HasEdc16Board() const override { return true; }

  void Write(std::uint32_t wordAddress, std::uint32_t data) override;
  void HardwareReset() override;

  void SetWriteProtectLow(bool low) { wpLow_ = low; }
  void SetResetProtectLow(bool low) { rpLow_ = low; }
  bool BlockProtected(int block) const;

 protected:
  std::uint32_t ReadInMode(std::uint32_t wordAddress) override;
  void Settle() override;

 private:
  enum class ReadMode : std::uint8_t { Array, Signature, Status };
  enum class Setup : std::uint8_t { None, Erase, Program };
  enum class OpKind : std::uint8_t { None, Program, Erase };
  struct Operation {
    OpKind kind = OpKind::None;
    std::uint32_t wordAddress = 0;
    std::uint32_t data = 0;
    int block = 0;
    std::uint64_t end = 0;        // while running
    std::uint64_t remaining = 0;  // while suspended
  };

  void Command(std::uint8_t command);
  void Start(OpKind kind, std::uint32_t wordAddress, std::uint32_t data);
  void Suspend();
  void Resume();
  std::uint32_t StatusRegister() const;
  void UpdateReadPath() { arrayReads_ = readMode_ == ReadMode::Array && running_.kind == OpKind::None; }

  ReadMode readMode_ = ReadMode::Array;
  Setup setup_ = Setup::None;
  Operation running_;
  Operation suspended_;
  std::uint32_t errors_ = 0;  // the sticky status bits 50 clears
  bool wpLow_ = false;
  bool rpLow_ = false;
};

}  // namespace quorix::sim
