/*
 * Runs the M58BW016DB command state machine on the shared flash base: Write settles any finished
 * operation, then passes only 70 and B0 while busy, completes a two-cycle setup through Start, or
 * decodes a one-cycle command. A timed Operation moves between running_ and suspended_, and Settle
 * applies it once the clock passes its end.
 */
#include "sim/chips/M58BW016DB.h"

#include <algorithm>
#include <utility>

namespace quorix::sim {

namespace {
constexpr FlashSectorRun kMap[] = {{8, 8}, {31, 64}};
constexpr int kParameterBlocks = 8;
constexpr int kOutermostParameterBlocks = 4;
constexpr FlashIdCode kSignature[] = {{0x00, M58BW016DB::kManufacturer}, {0x01, M58BW016DB::kDevice}};
}  // namespace

M58BW016DB::M58BW016DB(Clock& clock) : FlashChip(clock, 4, kMap) {}

// RP low protects every block; WP low leaves only parameter blocks 4 to 7 writable.
bool M58BW016DB::BlockProtected(int block) const {
  if (rpLow_) return true;
  return wpLow_ && (block < kOutermostParameterBlocks || block >= kParameterBlocks);
}

void M58BW016DB::Write(std::uint32_t wordAddress, std::uint32_t data) {
  wordAddress &= WordCount() - 1;
  // Settle before decoding so a finished operation no longer blocks new commands.
  Settle();
  const auto command = static_cast<std::uint8_t>(data);
  if (running_.kind != OpKind::None) {
    if (command == 0x70) readMode_ = ReadMode::Status;
    // One level of suspend: a program run inside an erase suspend cannot be suspended again.
    if (command == 0xB0 && suspended_.kind == OpKind::None) Suspend();
    UpdateReadPath();
    return;
  }
  // The setup is consumed by whichever cycle comes next, so a failed erase confirm does not leave
  // the chip waiting for D0.
  const Setup setup = std::exchange(setup_, Setup::None);
  if (setup == Setup::Program) {
    Start(OpKind::Program, wordAddress, data);
  } else if (setup == Setup::Erase) {
    if (command == 0xD0) {
      Start(OpKind::Erase, wordAddress, 0);
    } else {
      errors_ |= kEraseError | kProgramError;
      readMode_ = ReadMode::Status;
    }
  } else {
    Command(command);
  }
  UpdateReadPath();
}

void M58BW016DB::Command(std::uint8_t command) {
  switch (command) {
    case 0xFF:
      readMode_ = ReadMode::Array;
      break;
    case 0x90:
      readMode_ = ReadMode::Signature;
      break;
    case 0x70:
      readMode_ = ReadMode::Status;
      break;
    case 0x50:
      errors_ = 0;
      break;
    case 0x20:
      // No second erase while one is suspended.
      if (suspended_.kind == OpKind::None) setup_ = Setup::Erase;
      break;
    case 0x40:
    case 0x10:
      if (suspended_.kind != OpKind::Program) setup_ = Setup::Program;
      break;
    case 0xD0:
      Resume();
      break;
    default:
      // Unassigned codes (and B0 with nothing running) are ignored.
      break;
  }
}

void M58BW016DB::Start(OpKind kind, std::uint32_t wordAddress, std::uint32_t data) {
  readMode_ = ReadMode::Status;
  // wordAddress is already masked, so the block index is always valid; any word inside a block
  // selects it for erase.
  const int block = SectorIndexOf(wordAddress * WordBytes());
  if (BlockProtected(block)) {
    errors_ |= kBlockProtected | (kind == OpKind::Erase ? kEraseError : kProgramError);
    return;
  }
  // A word inside the block whose erase is suspended cannot be programmed.
  if (suspended_.kind == OpKind::Erase && block == suspended_.block) {
    errors_ |= kProgramError;
    return;
  }
  const std::uint64_t size = Sectors()[static_cast<std::size_t>(block)].size;
  // Erase time scales with block size but has a floor: a 64 KB block takes 1,000,000 us, while an
  // 8 KB block's 125,000 us is raised to 600,000.
  const std::uint64_t duration =
      kind == OpKind::Program
          ? kTiming.programMicros
          : std::max<std::uint64_t>(kTiming.eraseMinMicros, kTiming.eraseMicrosPer64K * size / 0x10000);
  running_ = {kind, wordAddress, data, block, Now() + duration, 0};
}

void M58BW016DB::Suspend() {
  const std::uint64_t now = Now();
  suspended_ = running_;
  // The time left is saved so Resume restarts the countdown from where suspend stopped it.
  suspended_.remaining = running_.end > now ? running_.end - now : 0;
  running_ = {};
  readMode_ = ReadMode::Status;
}

void M58BW016DB::Resume() {
  if (suspended_.kind == OpKind::None) return;
  running_ = suspended_;
  running_.end = Now() + suspended_.remaining;
  suspended_ = {};
  readMode_ = ReadMode::Status;
}

void M58BW016DB::Settle() {
  if (running_.kind == OpKind::None || Now() < running_.end) return;
  if (running_.kind == OpKind::Program) {
    ProgramWord(running_.wordAddress, running_.data);
  } else {
    // A stuck erase stays in running_, so status stays busy until it is suspended or the chip is
    // reset.
    if (EraseStuck()) return;
    EraseSector(running_.block);
  }
  running_ = {};
  UpdateReadPath();
}

void M58BW016DB::HardwareReset() {
  Settle();
  running_ = {};
  suspended_ = {};
  setup_ = Setup::None;
  errors_ = 0;
  readMode_ = ReadMode::Array;
  UpdateReadPath();
}

std::uint32_t M58BW016DB::StatusRegister() const {
  std::uint32_t status = errors_;
  // A suspended operation leaves nothing running, so status reads ready together with its suspend
  // bit.
  if (running_.kind == OpKind::None) status |= kReady;
  if (suspended_.kind == OpKind::Erase) status |= kEraseSuspended;
  if (suspended_.kind == OpKind::Program) status |= kProgramSuspended;
  return status;
}

std::uint32_t M58BW016DB::ReadInMode(std::uint32_t wordAddress) {
  // Settle first so a status read right after the end time already shows ready.
  Settle();
  switch (readMode_) {
    case ReadMode::Status:
      return StatusRegister();
    case ReadMode::Signature:
      return LookUpIdCode(kSignature, wordAddress);
    case ReadMode::Array:
      break;
  }
  return PeekWord(wordAddress);
}

}  // namespace quorix::sim
