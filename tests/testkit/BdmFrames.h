#pragma once
// Helpers for tests that look at adapter traffic: decoding the BDM shift frames the host wrote
// and building the adapter's replies.

#include <cstdint>
#include <optional>
#include <vector>

namespace quorix::testing {

struct Frame {
  bool mode = false;
  bool control = false;
  std::uint32_t data = 0;  // 32-bit payload, or the 7-bit one when mode is set
  bool operator==(const Frame&) const = default;
};

inline Frame Exec(std::uint32_t instruction) {
  return {false, false, instruction};
}
inline Frame Data(std::uint32_t value) {
  return {false, true, value};
}

// One 6-byte shift request (0xA4 + five inverted bytes), or nullopt for anything else.
inline std::optional<Frame> DecodeFrame(const std::uint8_t* bytes, std::size_t size) {
  if (size != 6 || bytes[0] != 0xA4) return std::nullopt;
  std::uint8_t b[6];
  for (int i = 1; i < 6; ++i) b[i] = static_cast<std::uint8_t>(~bytes[i]);
  Frame frame;
  frame.mode = (b[1] & 0x02) != 0;
  frame.control = (b[1] & 0x01) != 0;
  if (frame.mode)
    frame.data = b[2] >> 1;
  else
    frame.data = (std::uint32_t{b[2]} << 24) | (std::uint32_t{b[3]} << 16) | (std::uint32_t{b[4]} << 8) | b[5];
  return frame;
}

// Every shift frame in a list of writes, in order (a queued run counts frame by frame).
inline std::vector<Frame> FramesIn(const std::vector<std::vector<std::uint8_t>>& writes) {
  std::vector<Frame> frames;
  for (const auto& write : writes) {
    if (write.empty() || write[0] != 0xA4 || write.size() % 6 != 0) continue;
    for (std::size_t i = 0; i < write.size(); i += 6)
      if (auto frame = DecodeFrame(write.data() + i, 6)) frames.push_back(*frame);
  }
  return frames;
}

// A 5-byte shift reply: status bits (first, second) and a 32-bit data word.
inline std::vector<std::uint8_t> ShiftReply(bool first, bool second, std::uint32_t data = 0) {
  return {static_cast<std::uint8_t>((first ? 2 : 0) | (second ? 1 : 0)), static_cast<std::uint8_t>(data >> 24),
          static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 8), static_cast<std::uint8_t>(data)};
}
inline std::vector<std::uint8_t> ValidReply(std::uint32_t data = 0) {
  return ShiftReply(false, false, data);
}

}  // namespace quorix::testing
