/*
 * Sets up the shared flash engine with the MPC563 UC3F layout and decides each operation's outcome
 * when the base class reports it ended. pegood_ drives CtlStatus's PEGOOD bit and is cleared on
 * EHV set and on reset.
 */
#include "sim/ecu/Uc3fModule.h"

namespace quorix::sim {

Uc3fModule::Uc3fModule(Clock& clock, std::span<std::uint8_t> array, std::span<std::uint8_t> shadow)
    : InternalFlashModule(clock,
                          Layout{
                              .blockCount = 8,
                              .blockBytes = kBlockBytes,
                              .mcrLock = 0x40000000,
                              .mcrReset = 0x41FF0000,  // running, unlocked, nothing protected
                              .secondWritable = 0,
                              .ctlEpeeBits = 0x18000000,
                              .ctlExtraWritable = 0x20030048,
                          },
                          array, shadow) {}

void Uc3fModule::OperationEnded(std::uint64_t micros, bool completed) {
  (void)micros;
  // An aborted operation changes nothing and leaves PEGOOD 0.
  if (!completed) {
    pegood_ = false;
    return;
  }
  // A selected block that MCR protects makes the operation fail.
  const bool allWritable = WritableBlocks() == SelectedBlocks();
  if (EraseSelected()) {
    EraseBlocks(WritableBlocks());
    pegood_ = allWritable;
  } else {
    // ProgramLatches runs before the && test, so programming happens even when a selected block is
    // protected.
    pegood_ = ProgramLatches() && allWritable;
  }
}

}  // namespace quorix::sim
