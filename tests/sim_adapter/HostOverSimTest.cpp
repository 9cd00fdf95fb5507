// The real adapter driver over the simulated adapter: the wire formats of both sides agree.

#include <gtest/gtest.h>

#include "languages/Texts.h"
#include "sim/adapter/SimD2xx.h"
#include "testkit/RecordingConnector.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::sim::test {
namespace {

using testing::LineEvent;
using testing::RecordingConnector;
using testing::SeenFrame;

class HostOverSim : public ::testing::Test {
protected:
  VirtualClock clock;
  LinkModel link{clock};
  RecordingConnector target{&link};
  VirtualAdapter adapter{target, link};
  SimD2xx d2xx{link, adapter};
  Texts texts;
  TUsb2bdm usb{d2xx, clock, texts};
};

TEST_F(HostOverSim, OpenInitLinesAndPowerOnDriveTheLinesAndWriteTheWatchdog) {
  ASSERT_TRUE(usb.Open("DAVAVADU"));
  ASSERT_TRUE(usb.InitLines());
  target.Clear();
  ASSERT_TRUE(usb.PowerOn());  // every DSDO byte 0: ready, valid data
  // Supply on, then reset released while DSCK is high and DSDI low.
  const auto& ev = target.events;
  const auto supplyOn = std::find(ev.begin(), ev.end(), LineEvent{'P', true, 0});
  const auto released = std::find(ev.begin(), ev.end(), LineEvent{'R', false, 0});
  ASSERT_NE(supplyOn, ev.end());
  ASSERT_NE(released, ev.end());
  EXPECT_LT(supplyOn, released);
  EXPECT_GE(released->ns - supplyOn->ns, 4000000000ull);  // the 4-second wait of the host
  // The watchdog write: address then value through r2/r3, stored with stw.
  const auto frames = target.Frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0], (SeenFrame{0x04, 0x7C569AA6}));
  EXPECT_EQ(frames[1], (SeenFrame{0x05, 0x002FC004}));
  EXPECT_EQ(frames[2], (SeenFrame{0x04, 0x7C769AA6}));
  EXPECT_EQ(frames[3], (SeenFrame{0x05, 0xFFFFFF0B}));
  EXPECT_EQ(frames[4], (SeenFrame{0x04, 0x90620000}));
}

TEST_F(HostOverSim, BlockReadAndWordReadComeBackThroughTheLink) {
  ASSERT_TRUE(usb.Open("DAVAVADU"));
  target.SetIdleReply(0x00);
  std::vector<std::uint8_t> block(4096, 0xEE);
  const std::uint64_t roundTripsBefore = link.Counters().roundTrips;
  ASSERT_TRUE(usb.ReadBlock(0x00800000, block.data()));
  EXPECT_EQ(block, std::vector<std::uint8_t>(4096, 0x00));
  EXPECT_EQ(link.Counters().roundTrips - roundTripsBefore, 4u);
  target.Clear();
  target.Script({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
  std::uint32_t value = 0;
  ASSERT_TRUE(usb.ReadWord32(0x2FC004, value));
  EXPECT_EQ(value, 0x12345678u);
}

TEST_F(HostOverSim, ASilentTargetFailsPowerOn) {
  ASSERT_TRUE(usb.Open("DAVAVADU"));
  target.SetIdleReply(0xFF);  // DSDO pulled up: never ready
  EXPECT_FALSE(usb.PowerOn());
}

}  // namespace
}  // namespace quorix::sim::test
