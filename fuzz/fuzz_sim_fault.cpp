// Any text as a --sim-fault value: the parser gives faults or a message saying why, never a crash
// or an overflow on a huge number.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/adapter/SimFaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorix::sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto faults = ParseSimFaults(text, &error);
  if (!faults && error.empty()) __builtin_trap();  // a refusal always says why
  return 0;
}
