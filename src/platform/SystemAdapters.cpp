#include "platform/SystemAdapters.h"

#ifndef _WIN32
#include "platform/LibFtdiD2xx.h"
#endif

namespace quorix {

const char* DefaultAdapterKind() {
#ifdef _WIN32
  return "d2xx";
#else
  return "libftdi";
#endif
}

std::unique_ptr<D2xxApi> CreateLibFtdiD2xx([[maybe_unused]] std::string_view argument,
                                           [[maybe_unused]] std::ostream* log,
                                           [[maybe_unused]] std::string& serialNumber, std::string& error) {
#ifdef _WIN32
  error = "libftdi is not available on Windows: the adapter is driven through D2XX (--adapter d2xx[:LIBRARY])";
  return nullptr;
#else
  const auto usb = ParseLibFtdiChoice(argument, error);
  if (!usb) return nullptr;
  if (usb->serialNumber) serialNumber = *usb->serialNumber;
  return std::make_unique<LibFtdiD2xx>(log, usb->filter);
#endif
}

}  // namespace quorix
