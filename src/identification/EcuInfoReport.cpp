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

std::string Label(const ReportLabel& entry, const Texts& texts) {
  return entry.label.number != 0 ? texts.GetText(entry.label) : std::string(entry.label.english);
}

}  // namespace

std::vector<std::string> EcuInfoReportLines(const EcuInfoResult& info, const Texts& texts) {
  std::vector<std::string> lines;
  if (!info.found[0]) return lines;
  lines.emplace_back("Info ECU");
  for (const ReportLabel& entry : kReportOrder) {
    if (!info.found[static_cast<std::size_t>(entry.field)]) continue;
    lines.push_back(Label(entry, texts) + ": " + info.values.Field(entry.field));
  }
  return lines;
}

std::vector<std::string> EcuInfoUnreadLines(const EcuInfoResult& info, const Texts& texts) {
  std::vector<std::string> lines;
  for (const ReportLabel& entry : kReportOrder)
    if (info.unread[static_cast<std::size_t>(entry.field)])
      lines.push_back(texts.GetText(strings::InformationNotRead) + ": " + Label(entry, texts));
  return lines;
}

}  // namespace quorix
