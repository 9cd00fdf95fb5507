/*
 * Reads a report's verdict: the text, trimmed and uppercased, must equal OK or FAILED; anything
 * else gives None.
 */
#include "sequences/AutomaticOff.h"

#include "platform/TextUtil.h"

namespace quorix {

ReportVerdict VerdictOfReport(std::string_view text) {
  const std::string key = UpperAscii(Trim(text));
  if (key == "OK") return ReportVerdict::Ok;
  if (key == "FAILED") return ReportVerdict::Failed;
  return ReportVerdict::None;
}

}  // namespace quorix
