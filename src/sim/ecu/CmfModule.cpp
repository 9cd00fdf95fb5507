/*
 * Gives the internal flash module the CMF register layout and times each high-voltage pulse from
 * the CTL clock fields and the system clock. Pulse time becomes cell changes through credit:
 * program time builds up for the current latches and erase time for each writable block. Cells
 * program or erase only once that credit reaches the thresholds.
 */
#include "sim/ecu/CmfModule.h"

namespace quorix::sim {

namespace {

InternalFlashModule::Layout CmfLayout(unsigned blockCount) {
  return InternalFlashModule::Layout{
      .blockCount = blockCount,
      .blockBytes = CmfModule::kBlockBytes,
      .mcrLock = 0x80000000,
      .mcrReset = 0x81FF0000,  // unlocked, supervisor-only, nothing protected, array visible
      .secondWritable = 0x00000F20,
      .ctlEpeeBits = 0x00000020,
      .ctlExtraWritable = 0x3B7F0040,
  };
}

}  // namespace

CmfModule::CmfModule(Clock& clock, unsigned blockCount, std::span<std::uint8_t> array, std::span<std::uint8_t> shadow,
                     std::uint32_t systemClockHz)
    : InternalFlashModule(clock, CmfLayout(blockCount), array, shadow),
      systemClockHz_(systemClockHz ? systemClockHz : 1) {}

std::uint64_t CmfModule::PulseMicros(std::uint32_t ctl, bool erase, std::uint32_t systemClockHz) {
  // Prescalers are stored doubled so that 1.5 stays an integer; the final divide by 2 undoes the
  // doubling.
  static constexpr std::uint64_t kHalfPrescaler[8] = {2, 2, 3, 4, 6, 8, 12, 16};
  const unsigned sclkr = (ctl >> 27) & 7;
  const unsigned clkpe = (ctl >> 24) & 3;
  const std::uint64_t clkpm = (ctl >> 16) & 0x7F;
  // Example, 0x23340000 at 20 MHz: SCLKR 4 gives 6, CLKPM 0x34 gives 53 and CLKPE is 3. That is
  // (6*53 << 3)/2 = 1272 clocks, 63.6 us, rounded up to 64 us.
  const std::uint64_t clocks = (kHalfPrescaler[sclkr] * (clkpm + 1) << (clkpe + (erase ? 15 : 0))) / 2;
  return (clocks * 1'000'000 + systemClockHz - 1) / systemClockHz;
}

std::uint64_t CmfModule::OperationMicros() const {
  return PulseMicros(CtlExtra(), EraseSelected(), systemClockHz_);
}

void CmfModule::OperationEnded(std::uint64_t micros, bool completed) {
  (void)completed;  // a cut pulse still counts for the time it ran
  if (!EraseSelected()) {
    // Credit is kept until new latches open, so later pulses on the same latches program them
    // again.
    programCredit_ += micros;
    if (programCredit_ >= kProgramMicrosNeeded) ProgramLatches();
    return;
  }
  const std::uint8_t blocks = WritableBlocks();
  for (unsigned b = 0; b < BlockCount(); ++b) {
    const auto bit = static_cast<std::uint8_t>(0x80 >> b);
    if (!(blocks & bit)) continue;
    // Each writable block keeps its own total; for example, 102 ms pulses erase a block on the
    // third pulse (306 >= 250 ms), and that block's credit then restarts at 0.
    eraseCredit_[b] += micros;
    if (eraseCredit_[b] >= kEraseMicrosNeeded) {
      EraseBlocks(bit);
      eraseCredit_[b] = 0;
    }
  }
}

}  // namespace quorix::sim
