/*
 * Configures the AMD command model for this chip in x32 mode: a 4-byte word, two banks whose
 * boundary sits 512 KB from the boot end, and autoselect codes whose last one depends on the boot
 * end.
 */
#include "sim/chips/Am29BDD160G.h"

namespace quorix::sim {

namespace {
constexpr FlashSectorRun kMap[] = {{8, 8}, {30, 64}, {8, 8}};
constexpr std::uint32_t kSmallBankWords = 0x80000 / 4;
constexpr std::uint32_t kWords = 0x200000 / 4;
}  // namespace

Am29BDD160G::Am29BDD160G(Clock& clock, Boot boot)
    : AmdFlashChip(
          clock, 4, kMap, kTiming, {0, boot == Boot::Top ? kWords - kSmallBankWords : kSmallBankWords},
          {{0x00, kManufacturer}, {0x01, kDeviceId1}, {0x0E, kDeviceId2}, {0x0F, boot == Boot::Top ? 0x00u : 0x01u}}) {}

}  // namespace quorix::sim
