#include "microcontroller/CMPC555.h"
#include "microcontroller/CMPC561.h"
#include "microcontroller/CMPC563.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix {

namespace {

// The model class of each part.
std::unique_ptr<CMicrocontroller> MakeModel(McuPart part, const AdapterLink& link, FtHandle handle) {
  switch (part) {
    case McuPart::Mpc555:
      return std::make_unique<CMPC555>(link, handle);
    case McuPart::Mpc561:
      return std::make_unique<CMPC561>(link, handle);
    case McuPart::Mpc563:
      return std::make_unique<CMPC563>(link, handle);
  }
  return nullptr;
}

}  // namespace

// The last model tried stays even when nothing recognised the part.
std::unique_ptr<CMicrocontroller> ProbeMicrocontroller(const AdapterLink& link, FtHandle handle) {
  std::unique_ptr<CMicrocontroller> mcu;
  for (const McuPartFacts& facts : kMcuParts) {
    mcu.reset();  // one model at a time on the channel
    mcu = MakeModel(facts.part, link, handle);
    if (mcu->Recognized) break;
  }
  return mcu;
}

}  // namespace quorix
