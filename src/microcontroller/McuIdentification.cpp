#include "microcontroller/McuModel.h"

namespace quorix {

bool IdentifyMcu(CMicrocontroller& mcu, const McuModel& model) {
  std::uint32_t pvr = 0;
  if (!mcu.ReadSpr(ppc::SprPvr, pvr)) return false;
  mcu.Pvr = pvr;
  if (pvr != kMpc500Pvr) return false;
  mcu.IsMpc500 = true;
  mcu.ProcessorFamily = "MPC500";

  std::uint32_t immr = 0;
  if (!mcu.ReadSpr(ppc::SprImmr, immr)) return false;
  mcu.Immr = immr;
  if ((immr >> 24) != model.PartNumber) return false;
  mcu.Recognized = true;
  mcu.ModelName = model.Name;
  return true;
}

}  // namespace quorix
