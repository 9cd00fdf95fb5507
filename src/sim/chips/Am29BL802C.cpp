#include "sim/chips/Am29BL802C.h"

namespace quorix::sim {

namespace {
constexpr FlashSectorRun kMap[] = {{1, 16}, {2, 8}, {1, 96}, {3, 128}, {2, 256}};
}

// Word 2 (sector protection) reads 0: every sector unprotected.
Am29BL802C::Am29BL802C(Clock& clock)
    : AmdFlashChip(clock, 2, kMap, kTiming, {0}, {{0x00, kManufacturer}, {0x01, kDevice}}) {}

}  // namespace quorix::sim
