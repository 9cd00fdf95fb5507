#include "identification/FamilyIdentification.h"

#include <optional>

#include "identification/ImageSource.h"

namespace quorix {
namespace {

struct ListChoice {
  McuPart mcu;
  bool extFound;
  std::optional<DataLines> wiring;  // nullopt: any
  std::span<const SignatureRow> (*rows)();
};

constexpr ListChoice kListChoices[] = {
    {McuPart::Mpc555, false, std::nullopt, ListMpc555NoExternalFlash},
    {McuPart::Mpc555, true, DataLines::Plain, ListMpc555PlainWiring},
    {McuPart::Mpc555, true, DataLines::Edc16, ListMpc555Edc16Wiring},
    {McuPart::Mpc561, true, std::nullopt, ListMpc561},
    {McuPart::Mpc563, true, std::nullopt, ListMpc563},
};

// The internal image of an MPC563/564 (512 KB flash + the 4096-byte configuration block).
constexpr std::size_t kMpc563InternalImage = 0x81000;
constexpr std::size_t kMinMpc555InternalImage = 0x70000;
constexpr std::size_t kMinEdc16ExternalImage = 0x100000;

}  // namespace

std::span<const SignatureRow> LiveSignatureList(McuPart mcu, ExternalFlashState extFlash) {
  for (const ListChoice& choice : kListChoices) {
    if (choice.mcu != mcu || choice.extFound != extFlash.found) continue;
    if (choice.wiring && *choice.wiring != extFlash.wiring) continue;
    return choice.rows();
  }
  return {};
}

std::uint32_t IdentifyLiveFamily(McuPart mcu, ExternalFlashState extFlash, const LiveReads& reads) {
  LiveSource target(reads);
  return EvaluateList(LiveSignatureList(mcu, extFlash), target);
}

ImageIdentification IdentifyImages(std::span<const std::uint8_t> ext, std::span<const std::uint8_t> intFlash,
                                   std::span<const std::uint8_t> ser) {
  ImageIdentification result;
  ImageSource images(ext, intFlash, ser);
  if (intFlash.size() == kMpc563InternalImage && !ext.empty()) {
    result.isMpc56x = true;
    result.family = EvaluateList(ImageListMpc563(), images);
  } else if (intFlash.empty() && !ext.empty()) {
    result.isMpc56x = true;
    result.family = EvaluateList(ListMpc561(), images);
  } else if (ext.empty()) {
    if (intFlash.size() >= kMinMpc555InternalImage)
      result.family = EvaluateList(ImageListMpc555NoExternalFlash(), images);
  } else if (ext.size() >= kMinEdc16ExternalImage) {
    result.isEdc16 = true;
    result.family = EvaluateList(ImageListMpc555Edc16Wiring(), images);
    if (result.family == kSiemensFamily) {
      result.transformable = false;
      result.isSiemens = true;
    }
  }
  return result;
}

}  // namespace quorix
