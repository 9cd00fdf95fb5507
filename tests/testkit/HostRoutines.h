/*
 * Holds the host's adapter routines as hex text and gives them to the decoder tests as named byte
 * vectors. Each string goes through Hex from the recording connector header. Hex drops every
 * character that is not a hex digit, so the spacing and the commas that group kProgram32 do not
 * change the bytes.
 */
#pragma once
// The adapter routines the host sends, as published for the adapter: the four line routines, the
// 32-bit flash program routine (data area 128..255) and the MPC563 page routine (data 192..255).

#include <string>
#include <vector>

#include "testkit/RecordingConnector.h"

namespace quorix::testing {

// The two adjacent literals join at compile time. Hex pairs digits on its own, so the space at the
// join does not matter.
inline const std::string kInitLines =
    "1D 28 40 1C 08 20 1C 08 08 1C 08 10 18 CE 40 00 18 09 26 FC 1C 04 02 18 CE 80 00 18 09 26 FC 1D 04 02 1C 28 40 7E "
    "B6 A3";
inline const std::string kPowerOn =
    "1D 28 40 1C 08 20 1C 08 08 1C 08 10 18 CE 40 00 18 09 26 FC 1C 04 02 1C 28 40 7E B6 A3";
inline const std::string kEnterDebug =
    "1D 28 40 1C 08 20 1C 08 08 1C 08 10 18 CE 40 00 18 09 26 FC 1D 08 20 18 CE 40 00 18 09 26 FC 1C 28 40 7E B6 A3";
inline const std::string kPowerOff =
    "1D 28 40 1C 08 20 1C 08 08 1C 08 10 18 CE 40 00 18 09 26 FC 1D 04 02 1C 28 40 7E B6 A3";

// The commas only group the text for a reader; Hex skips them along with the spaces.
inline const std::string kProgram32 =
    "18 CE 01 80, 86 FB BD B6 50, 86 6B BD B6 50, 86 DD BD B6 50, 86 FF BD B6 50, 86 FF BD B6 50, 86 FB BD B6 50, "
    "86 83 BD B6 50, 86 89 BD B6 50, 86 65 BD B6 50, 86 59 BD B6 50, 86 FA BD B6 50, 18 A6 00 BD B6 50, "
    "18 A6 01 BD B6 50, 18 A6 02 BD B6 50, 18 A6 03 BD B6 50, 86 FB BD B6 50, 86 6B BD B6 50, 86 9D BD B6 50, "
    "86 FF BD B6 50, 86 FB BD B6 50, 18 08 18 08 18 08 18 08, 18 8C 02 00, 24 03, 7E 01 04, 7E B6 A3";

inline const std::string kMpc563Page =
    "18 CE 01 C0 "
    "86 FB BD B6 50 86 6B BD B6 50 86 DA BD B6 50 86 FF BD B6 50 86 FF BD B6 50 "
    "86 FB BD B6 50 86 83 BD B6 50 86 89 BD B6 50 86 65 BD B6 50 86 59 BD B6 50 86 FA BD B6 50 "
    "18 A6 00 BD B6 50 18 A6 01 BD B6 50 18 A6 02 BD B6 50 18 A6 03 BD B6 50 "
    "86 FB BD B6 50 86 6B BD B6 50 86 9D BD B6 50 86 FF BD B6 50 86 FB BD B6 50 "
    "86 FB BD B6 50 86 6B BD B6 50 86 7A BD B6 50 86 FF BD B6 50 86 FF BD B6 50 "
    "C6 FF 5A 26 FD "
    "18 08 18 08 18 08 18 08 "
    "18 8C 02 00 24 03 7E 01 04 "
    "7E B6 A3";

// The routines whose code the decoder is checked on: name, code.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> AllRoutines() {
  // Each call parses every string again and returns the pairs by value, so a caller may change its
  // bytes without touching the constants.
  return {{"init-lines", Hex(kInitLines)}, {"power-on", Hex(kPowerOn)},     {"enter-debug", Hex(kEnterDebug)},
          {"power-off", Hex(kPowerOff)},   {"program-32", Hex(kProgram32)}, {"mpc563-page", Hex(kMpc563Page)}};
}

}  // namespace quorix::testing
