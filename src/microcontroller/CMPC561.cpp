#include "microcontroller/CMPC561.h"

#include "microcontroller/McuIdentification.h"

namespace quorix {

CMPC561::CMPC561(const AdapterLink& link, FtHandle handle) : CMicrocontroller(link, handle) {
  IdentifyMcu(*this, McuPart::Mpc561);
}

}  // namespace quorix
