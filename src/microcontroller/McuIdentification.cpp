#include "microcontroller/McuIdentification.h"

#include <algorithm>

namespace quorix {

namespace {

// A register read from the frozen core; once more after a recovery when its reply went astray.
bool ReadRegister(CMicrocontroller& mcu, std::uint32_t spr, std::uint32_t& value) {
  return mcu.WithOneRecovery([&] { return mcu.ReadSpr(spr, value); });
}

// A value that would rule the part out is read once more, and when the two differ a third time,
// two equal reads deciding: a damaged reply must not turn a known part into an unknown one.
bool Confirm(CMicrocontroller& mcu, std::uint32_t spr, std::uint32_t& value) {
  std::uint32_t second = 0;
  if (!ReadRegister(mcu, spr, second)) return false;
  if (second == value) return true;
  std::uint32_t third = 0;
  if (!ReadRegister(mcu, spr, third) || (third != value && third != second)) return false;
  value = third;
  return true;
}

bool KnownPartNumber(std::uint32_t immr) {
  return std::any_of(kMcuParts.begin(), kMcuParts.end(),
                     [&](const McuPartFacts& facts) { return facts.partNumber == immr >> 24; });
}

}  // namespace

bool IdentifyMcu(CMicrocontroller& mcu, McuPart part) {
  std::uint32_t pvr = 0;
  if (!ReadRegister(mcu, ppc::SprPvr, pvr)) return false;
  if (pvr != kMpc500Pvr && !Confirm(mcu, ppc::SprPvr, pvr)) return false;
  mcu.Pvr = pvr;
  if (pvr != kMpc500Pvr) return false;
  mcu.IsMpc500 = true;
  mcu.ProcessorFamily = "MPC500";

  std::uint32_t immr = 0;
  if (!ReadRegister(mcu, ppc::SprImmr, immr)) return false;
  if (!KnownPartNumber(immr) && !Confirm(mcu, ppc::SprImmr, immr)) return false;
  mcu.Immr = immr;
  const McuPartFacts& facts = PartFacts(part);
  if ((immr >> 24) != facts.partNumber) return false;
  mcu.Recognized = true;
  mcu.Part = part;
  mcu.ModelName = facts.modelName;
  return true;
}

}  // namespace quorix
