#pragma once
// Reads an adapter routine's 68HC11 code back into what it sends: frame bytes are
// "LDAA #b; JSR 0xB650", data bytes "LDAA n,Y; JSR 0xB650".

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "testkit/BdmFrames.h"

namespace quorix::testing {

// The bytes sent, in order, from code[4] up to `end`: a frame byte as its value, the data byte
// at offset n of the data pointer as -1-n.
inline std::vector<int> RoutineOutput(std::span<const std::uint8_t> code, std::size_t end) {
  std::vector<int> out;
  for (std::size_t i = 4; i + 5 <= end;) {
    if (code[i] == 0x86 && code[i + 2] == 0xBD && code[i + 3] == 0xB6 && code[i + 4] == 0x50) {
      out.push_back(code[i + 1]);
      i += 5;
    } else if (code[i] == 0x18 && code[i + 1] == 0xA6 && code[i + 3] == 0xBD) {
      out.push_back(-1 - code[i + 2]);
      i += 6;
    } else {
      ++i;
    }
  }
  return out;
}

// Frame k of that output (data bytes stand as 0).
inline Frame RoutineFrame(const std::vector<int>& out, std::size_t k) {
  std::vector<std::uint8_t> bytes = {0xA4};
  for (std::size_t j = 0; j < 5; ++j) bytes.push_back(static_cast<std::uint8_t>(std::max(out[5 * k + j], 0)));
  return *DecodeFrame(bytes.data(), 6);
}

}  // namespace quorix::testing
