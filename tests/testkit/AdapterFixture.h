#pragma once
// A virtual adapter on a recording target, fed byte by byte at the link's rate.

#include <gtest/gtest.h>

#include <vector>

#include "sim/adapter/LinkModel.h"
#include "sim/adapter/VirtualAdapter.h"
#include "testkit/RecordingConnector.h"

namespace quorix::testing {

class AdapterFixture : public ::testing::Test {
protected:
  AdapterFixture() {
    link.SetBaud(sim::LinkModel::kAdapterBaud);
    link.SetLatencyTimerMs(1);
    target.Clear();
  }

  void Send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) adapter.Receive(b, link.NextInboundArrivalNs());
  }
  // Everything the adapter has sent so far (waits for it on the virtual clock).
  std::vector<std::uint8_t> Replies() {
    std::vector<std::uint8_t> out(1 << 16);
    const std::uint32_t n = link.Read(out.data(), static_cast<std::uint32_t>(out.size()), 20000);
    out.resize(n);
    return out;
  }
  void Load(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> command{0xA2};
    command.insert(command.end(), image.begin(), image.end());
    Send(command);
  }
  // Loads and runs a routine; returns what the adapter answered.
  std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& image) {
    Load(image);
    EXPECT_EQ(Replies(), std::vector<std::uint8_t>{0x55});
    target.Clear();
    Send({0xA7, 0xA5});
    return Replies();
  }
  static std::uint64_t Cycles(std::uint64_t n) { return n * sim::VirtualAdapter::kCycleNs; }

  VirtualClock clock;
  sim::LinkModel link{clock};
  RecordingConnector target{&link};
  sim::VirtualAdapter adapter{target, link};
};

inline const std::vector<std::uint8_t> kAck{0x55};

}  // namespace quorix::testing
