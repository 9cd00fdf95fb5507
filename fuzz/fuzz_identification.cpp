// Any bytes laid into images of the sizes stored files have: family identification and every
// family's information rules, and the report lines they make, must end without reading outside
// an image, whatever the images hold and however short they are.
// Input: one byte choosing the three image sizes, one byte choosing the family whose rules run
// besides the identified one, then patches: a 24-bit offset, a length byte and that many bytes,
// each written into the image the offset's top bits pick (images start erased, 0xFF).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "identification/EcuInfoReport.h"
#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "languages/Texts.h"

namespace {

constexpr std::size_t kExternalSizes[] = {0, 0x100000, 0x200000, 0x80000};
constexpr std::size_t kInternalSizes[] = {0, 0x70000, 0x71000, 0x81000, 0x80000, 0x1000};
constexpr std::size_t kSerialSizes[] = {0, 0x800, 0x1000, 0x2000, 0x8000, 0x100};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorix;
  if (size < 2) return 0;
  const unsigned sizes = data[0];
  std::vector<std::uint8_t> images[3] = {
      std::vector<std::uint8_t>(kExternalSizes[sizes % 4], 0xFF),
      std::vector<std::uint8_t>(kInternalSizes[(sizes / 4) % 6], 0xFF),
      std::vector<std::uint8_t>(kSerialSizes[(sizes / 24) % 6], 0xFF),
  };
  const auto families = Families();
  const std::uint32_t extraFamily = families.empty() ? 0 : families[data[1] % families.size()].number;
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    const std::uint32_t offset = data[pos] << 16 | data[pos + 1] << 8 | data[pos + 2];
    const std::size_t length = std::min<std::size_t>(data[pos + 3], size - pos - 4);
    pos += 4;
    auto& image = images[(offset >> 22) % 3];
    const std::size_t at = image.empty() ? 0 : (offset & 0x3FFFFF) % image.size();
    for (std::size_t i = 0; i < length && at + i < image.size(); ++i) image[at + i] = data[pos + i];
    pos += length;
  }

  const ImageIdentification judged = IdentifyImages(images[0], images[1], images[2]);
  const Texts texts;
  for (const std::uint32_t family : {judged.family, extraFamily}) {
    const EcuInfoResult info = ExtractImageEcuInfo(family, images[0], images[1], images[2]);
    EcuInfoReportLines(info, texts);
  }
  return 0;
}
