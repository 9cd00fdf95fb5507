#include "identification/EcuInfoReport.h"

#include <string_view>

namespace quorix {
namespace {

// A label that is not localised has text number 0.
struct ReportLabel {
  InfoField field;
  TextRef label;
};

constexpr ReportLabel kReportOrder[] = {
    {InfoField::HardwareNumber, {0, "HW"}},      {InfoField::SoftwareNumber, {0, "SW"}},
    {InfoField::UpgradeSoftware, {0, "UPG SW"}}, {InfoField::Vin, {0, "VIN"}},
    {InfoField::SparePart, strings::SparePart},  {InfoField::System, strings::System},
    {InfoField::Engine, strings::Engine},
};

}  // namespace

std::vector<std::string> EcuInfoReportLines(const EcuInfoResult& info, const Texts& texts) {
  std::vector<std::string> lines;
  if (!info.found[0]) return lines;
  lines.emplace_back("Info ECU");
  for (const ReportLabel& entry : kReportOrder) {
    if (!info.found[static_cast<std::size_t>(entry.field)]) continue;
    const std::string label = entry.label.number != 0 ? texts.GetText(entry.label) : std::string(entry.label.english);
    lines.push_back(label + ": " + info.values.Field(entry.field));
  }
  return lines;
}

}  // namespace quorix
