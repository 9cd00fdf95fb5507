#include "sequences/EcuDataForm.h"

#include <ctime>

#include "platform/TextUtil.h"

namespace quorix {

std::string TypedText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '|') c = ' ';
  return out;
}

std::string TypedPlate(std::string_view text) {
  std::string out;
  for (const char c : TypedText(text))
    if (c != ' ') out += c;
  return out;
}

namespace {

std::string LocalTimeText(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

std::string ShortDateText(std::chrono::system_clock::time_point when) { return LocalTimeText(when, "%x"); }

std::string LongTimeText(std::chrono::system_clock::time_point when) { return LocalTimeText(when, "%X"); }

InfoFields InfoFromForm(const EcuDataForm& form, const EcuFileFacts& facts) {
  InfoFields info;
  constexpr std::size_t kFromDialog[] = {info::Brand,        info::Model,          info::Version,
                                         info::ChassisNumber, info::CustomerName,  info::CustomerSurname,
                                         info::Date,          info::Time,          info::FamilyName,
                                         info::Notes,         info::EcuHw,         info::EcuSw,
                                         info::EcuUpgSw,      info::SparePart,     info::SystemType,
                                         info::EngineType};
  for (const std::size_t field : kFromDialog) info[field] = Trim(TypedText(form.fields[field]));
  info[info::LicensePlate] = TypedPlate(form.fields[info::LicensePlate]);
  for (const std::size_t field : kEcuMarkFields)
    if (form.extracted[field]) info[field] += kEcuMark;
  info[info::UserId] = facts.userId;
  info[info::FamilyNumber] = std::to_string(facts.family);
  info[info::FileNumber] = form.fileNumber;
  info[info::Modified] = form.modified ? "1" : "0";
  info[info::ProgramVersion] = kProgramVersion;
  info[info::KtrVersion] = kKtrVersion;
  info[info::ExternalFlash] = facts.externalFlashName;
  // Stored as it always was: "0" plain data lines, "1" EDC16 wiring.
  info[info::ExternalFlashMode] = facts.externalFlashWiring == DataLines::Edc16 ? "1" : "0";
  info[info::Microcontroller] = facts.microcontrollerName;
  return info;
}

}  // namespace quorix
