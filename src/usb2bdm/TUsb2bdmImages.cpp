// TUsb2bdm's family and information decisions on stored images, and the family queries.

#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

// Runs IdentifyImages on the three images and copies its four flags into the adapter's Image*
// fields before returning the family. Each call overwrites the flags left by the previous call,
// even when it returns the same family.
std::uint32_t TUsb2bdm::IdentifyFamilyFromImages(const std::vector<std::uint8_t>& ext,
                                                 const std::vector<std::uint8_t>& intFlash,
                                                 const std::vector<std::uint8_t>& ser) {
  const ImageIdentification judged = IdentifyImages(ext, intFlash, ser);
  ImageIsEdc16 = judged.isEdc16;
  ImageIsMpc56x = judged.isMpc56x;
  ImageTransformable = judged.transformable;
  ImageIsSiemens = judged.isSiemens;
  return judged.family;
}

void TUsb2bdm::ExtractEcuInfoFromImages(std::uint32_t family, const std::vector<std::uint8_t>& ext,
                                        const std::vector<std::uint8_t>& intFlash, const std::vector<std::uint8_t>& ser,
                                        EcuInfoFound& found, quorix::EcuInfo& values) {
  // The values are moved out of the local result. Both outputs are replaced on every call,
  // whatever the images hold.
  EcuInfoResult result = ExtractImageEcuInfo(family, ext, intFlash, ser);
  found = result.found;
  values = std::move(result.values);
}

std::string TUsb2bdm::FamilyName() const {
  return quorix::FamilyName(Family);
}

bool TUsb2bdm::IsEdc16ExternalFlash() const {
  // Returns false without dereferencing when ExtFlash is null. Otherwise it is true only for a
  // found Am29BL802C wired as Edc16.
  return ExtFlash != nullptr && ExtFlash->Found && ExtFlash->Kind == FlashChipKind::Am29BL802C &&
         ExtFlash->Wiring == DataLines::Edc16;
}

}  // namespace quorix
