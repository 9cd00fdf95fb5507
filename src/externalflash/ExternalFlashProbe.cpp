#include "externalflash/ExternalFlashProbe.h"

#include <array>
#include <span>

#include "externalflash/CAm29BDD160G.h"
#include "externalflash/CAm29BL802C.h"
#include "externalflash/CM58BW016DB.h"

namespace quorix {

namespace {

using ChipFactory = std::unique_ptr<CExternalFlash> (*)(const AdapterLink&, FtHandle, std::uint32_t);

template <class Chip>
std::unique_ptr<CExternalFlash> Make(const AdapterLink& link, FtHandle handle, std::uint32_t base) {
  return std::make_unique<Chip>(link, handle, base);
}

struct ProbeStep {
  ChipFactory make;
  std::uint32_t base;
};

inline constexpr std::array<ProbeStep, 1> kMpc555Chips = {{{Make<CAm29BL802C>, 0x800000}}};
inline constexpr std::array<ProbeStep, 2> kMpc561Chips = {{{Make<CM58BW016DB>, 0}, {Make<CAm29BDD160G>, 0}}};
inline constexpr std::array<ProbeStep, 1> kMpc563Chips = {{{Make<CM58BW016DB>, 0x800000}}};

struct McuChips {
  std::string_view mcuModelName;
  std::span<const ProbeStep> steps;
};

inline constexpr std::array<McuChips, 3> kProbes = {{
    {"MPC555/6", kMpc555Chips},
    {"MPC561/2", kMpc561Chips},
    {"MPC563/4", kMpc563Chips},
}};

}  // namespace

std::unique_ptr<CExternalFlash> ProbeExternalFlash(std::string_view mcuModelName, const AdapterLink& link,
                                                   FtHandle handle) {
  for (const auto& probe : kProbes) {
    if (probe.mcuModelName != mcuModelName) continue;
    std::unique_ptr<CExternalFlash> flash;
    for (const auto& step : probe.steps) {
      flash.reset();
      flash = step.make(link, handle, step.base);
      if (flash->Found) break;
    }
    return flash;
  }
  return nullptr;
}

}  // namespace quorix
