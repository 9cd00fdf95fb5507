#pragma once
// The adapter's BDM connector with a recorder behind it instead of an ECU: every line change and
// DSDI byte with the adapter's time; SPI bytes are answered from a script (or a fixed byte when
// the script runs out).

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/adapter/LinkModel.h"
#include "sim/adapter/TargetConnector.h"

namespace quorix::testing {

struct LineEvent {
  char line;  // 'P' supply, 'R' reset, 'C' DSCK, 'D' DSDI
  bool level;
  std::uint64_t ns;
  bool operator==(const LineEvent& o) const { return line == o.line && level == o.level; }
};

// One development-port frame as the target saw it on DSDI.
struct SeenFrame {
  std::uint8_t header;  // start, mode, control bits
  std::uint32_t data;
  bool operator==(const SeenFrame& o) const { return header == o.header && data == o.data; }
};

class RecordingConnector final : public sim::TargetConnector {
public:
  explicit RecordingConnector(sim::LinkModel* link = nullptr) : link_(link) {}
  void SetLink(sim::LinkModel* link) { link_ = link; }

  void SetSupply(bool on) override { Record('P', on); }
  void SetReset(bool asserted) override { Record('R', asserted); }
  void SetDsck(bool high) override { Record('C', high); }
  void SetDsdi(bool high) override { Record('D', high); }
  std::uint8_t ShiftByte(std::uint8_t dsdi) override {
    dsdi_.push_back(dsdi);
    shiftNs_.push_back(Now());
    if (replies_.empty()) return idleReply_;
    const std::uint8_t r = replies_.front();
    replies_.pop_front();
    return r;
  }

  std::vector<LineEvent> events;
  const std::vector<std::uint8_t>& Dsdi() const { return dsdi_; }
  const std::vector<std::uint64_t>& ShiftTimes() const { return shiftNs_; }
  void Script(std::initializer_list<std::uint8_t> bytes) { replies_.insert(replies_.end(), bytes); }
  void ScriptByte(std::uint8_t b) { replies_.push_back(b); }
  void SetIdleReply(std::uint8_t b) { idleReply_ = b; }
  void Clear() {
    events.clear();
    dsdi_.clear();
    shiftNs_.clear();
  }

  std::vector<SeenFrame> Frames() const {
    std::vector<SeenFrame> frames;
    for (std::size_t i = 0; i + 5 <= dsdi_.size(); i += 5) {
      frames.push_back(
          {static_cast<std::uint8_t>(dsdi_[i] & 0x07),
           static_cast<std::uint32_t>(dsdi_[i + 1] << 24 | dsdi_[i + 2] << 16 | dsdi_[i + 3] << 8 | dsdi_[i + 4])});
    }
    return frames;
  }

private:
  std::uint64_t Now() const { return link_ ? link_->AdapterNowNs() : 0; }
  void Record(char line, bool level) { events.push_back({line, level, Now()}); }

  sim::LinkModel* link_;
  std::vector<std::uint8_t> dsdi_;
  std::vector<std::uint64_t> shiftNs_;
  std::deque<std::uint8_t> replies_;
  std::uint8_t idleReply_ = 0x00;
};

// Hex text ("1D 28 40 ...") to bytes.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    if (d < 0) continue;
    value = value * 16 + static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

// A 256-byte routine image: the code, then `fill` up to the end.
inline std::vector<std::uint8_t> Image(const std::vector<std::uint8_t>& code, std::uint8_t fill = 0xFF) {
  std::vector<std::uint8_t> image(code);
  image.resize(256, fill);
  return image;
}

}  // namespace quorix::testing
