#pragma once
// The adapter backends the system itself offers: libftdi1 on Linux; on Windows, where libftdi is
// not built, only the vendor's D2XX library (LoadedD2xx).

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/D2xxApi.h"

namespace quorix {

// The adapter kind a program uses when none is chosen: "libftdi" on Linux, "d2xx" on Windows.
const char* DefaultAdapterKind();

// The libftdi1 backend for the argument of --adapter libftdi:ARG ("", "SERIAL", "VID:PID" or
// "VID:PID:SERIAL"), open failures told on `log`; `serialNumber` gets the serial number to open
// when the argument names one. Null with `error` for a malformed argument or on a system without
// libftdi (Windows).
std::unique_ptr<D2xxApi> CreateLibFtdiD2xx(std::string_view argument, std::ostream* log, std::string& serialNumber,
                                           std::string& error);

}  // namespace quorix
