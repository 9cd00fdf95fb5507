#pragma once
// Faults injected into one simulator run (--sim-fault). Exchanges are counted from 1: one host
// write that the adapter answers (or should answer) is one exchange.
//
// Text form: comma-separated items, e.g. "drop-reply=120,erase-stuck".
//   drop-reply=N        the reply of exchange N is lost
//   corrupt-reply=N     one byte of the reply of exchange N is changed
//   late-reply=N:MS     the reply of exchange N comes MS milliseconds late
//   silent              the adapter never answers anything
//   power-cut=N         the ECU supply fails after exchange N
//   no-debug            the target never enters debug mode
//   erase-stuck         erases never complete (HVS / status stays busy, array unchanged)
//   weak-bits           programming leaves some bits at 1
//   eeprom-protected    the serial EEPROM's block-protect bits are set

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::sim {

struct SimFaults {
  std::optional<std::uint64_t> dropReplyAt;
  std::optional<std::uint64_t> corruptReplyAt;
  std::optional<std::uint64_t> lateReplyAt;
  std::uint32_t lateReplyMs = 0;
  bool silentAdapter = false;
  std::optional<std::uint64_t> powerCutAfter;
  bool neverEntersDebug = false;
  bool eraseNeverCompletes = false;
  bool weakBits = false;
  bool eepromProtected = false;
};

// Parses the text form; nullopt and a message in `error` for an unknown or malformed item.
std::optional<SimFaults> ParseSimFaults(std::string_view text, std::string* error = nullptr);

}  // namespace quorix::sim
