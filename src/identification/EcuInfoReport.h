#pragma once
// The report of the ECU information read from the target: "Info ECU", then one line per
// found value in the order HW, SW, UPG SW, VIN, Spare Part, System, Engine.

#include <string>
#include <vector>

#include "identification/InfoRules.h"
#include "languages/Texts.h"

namespace quorix {

// The lines to Notify, in order; empty when nothing was found. The empty report lines around
// them are the caller's.
std::vector<std::string> EcuInfoReportLines(const EcuInfoResult& info, const Texts& texts);
// "Information not read: " + the value's label, for each value whose bytes could not be read, in
// the same order.
std::vector<std::string> EcuInfoUnreadLines(const EcuInfoResult& info, const Texts& texts);

}  // namespace quorix
