#include "microcontroller/McuIdentification.h"

namespace quorix {

bool IdentifyMcu(CMicrocontroller& mcu, McuPart part) {
  // A reply lost on the way is not another part: each register is read once more after a
  // recovery.
  std::uint32_t pvr = 0;
  if (!mcu.WithOneRecovery([&] { return mcu.ReadSpr(ppc::SprPvr, pvr); })) return false;
  mcu.Pvr = pvr;
  if (pvr != kMpc500Pvr) return false;
  mcu.IsMpc500 = true;
  mcu.ProcessorFamily = "MPC500";

  std::uint32_t immr = 0;
  if (!mcu.WithOneRecovery([&] { return mcu.ReadSpr(ppc::SprImmr, immr); })) return false;
  mcu.Immr = immr;
  const McuPartFacts& facts = PartFacts(part);
  if ((immr >> 24) != facts.partNumber) return false;
  mcu.Recognized = true;
  mcu.Part = part;
  mcu.ModelName = facts.modelName;
  return true;
}

}  // namespace quorix
