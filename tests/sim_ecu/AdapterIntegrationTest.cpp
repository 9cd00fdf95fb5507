// The virtual ECU behind the virtual adapter: the published line routines bring it into debug
// mode, and the MPC563 page routine programs the UC3F with the module's self-timed pulses inside
// the routine's own delay loop (the target sees the adapter's modelled time).

#include <gtest/gtest.h>

#include <vector>

#include "sim/adapter/LinkModel.h"
#include "sim/adapter/VirtualAdapter.h"
#include "sim/ecu/VirtualEcu.h"
#include "testkit/HostRoutines.h"

namespace quorix::sim::test {
namespace {

using testing::Hex;
using testing::kEnterDebug;
using testing::kMpc563Page;
using testing::kPowerOff;
using testing::kPowerOn;

class EcuBehindAdapter : public ::testing::Test {
protected:
  EcuBehindAdapter() {
    link_.SetBaud(LinkModel::kAdapterBaud);
    link_.SetLatencyTimerMs(1);
  }
  void Build(EcuDescription d) {
    ecu_ = std::make_unique<VirtualEcu>(link_.TargetClock(), std::move(d));
    adapter_ = std::make_unique<VirtualAdapter>(*ecu_, link_);
  }
  // Sends `bytes` and reads the `expected` reply bytes (fewer on a time-out).
  std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& bytes, std::uint32_t expected = 1) {
    for (std::uint8_t b : bytes) adapter_->Receive(b, link_.NextInboundArrivalNs());
    std::vector<std::uint8_t> out(expected);
    out.resize(link_.Read(out.data(), static_cast<std::uint32_t>(out.size()), 2000));
    return out;
  }
  bool RunRoutine(const std::vector<std::uint8_t>& code) {
    std::vector<std::uint8_t> load{0xA2};
    load.insert(load.end(), code.begin(), code.end());
    load.resize(257, 0xFF);
    return Exchange(load) == std::vector<std::uint8_t>{0x55} &&
           Exchange({0xA7, 0xA5}) == std::vector<std::uint8_t>{0x55};
  }
  // One development-port frame in the adapter's wire form; the reply's status, or -1.
  int Frame(bool control, std::uint32_t data) {
    std::vector<std::uint8_t> cmd{0xA4, static_cast<std::uint8_t>(~(0x04 | (control ? 1 : 0)))};
    for (int i = 0; i < 4; ++i) cmd.push_back(static_cast<std::uint8_t>(~(data >> (24 - 8 * i))));
    const auto reply = Exchange(cmd, 5);
    if (reply.size() != 5 || (reply[0] & 0x04)) return -1;
    return reply[0] & 3;
  }
  void SetGpr(unsigned r, std::uint32_t value) {
    Frame(false, 0x7C169AA6 | (r << 21));  // mfspr rR,DPDR
    Frame(true, value);
  }
  void Store(std::uint32_t address, std::uint32_t value) {
    SetGpr(2, address);
    SetGpr(3, value);
    Frame(false, 0x90620000);  // stw r3,0(r2)
  }
  void PowerOnIntoDebug() {
    ASSERT_TRUE(RunRoutine(Hex(kPowerOn)));
    link_.HostClock().AdvanceMillis(4000);
    ASSERT_TRUE(RunRoutine(Hex(kEnterDebug)));
    ASSERT_TRUE(ecu_->InDebugMode());
    Store(0x2FC004, 0xFFFFFF0B);
    ASSERT_EQ(Frame(false, 0x60000000), 3);  // the store went through
  }

  VirtualClock clock_;
  LinkModel link_{clock_};
  std::unique_ptr<VirtualEcu> ecu_;
  std::unique_ptr<VirtualAdapter> adapter_;
};

TEST_F(EcuBehindAdapter, LineRoutinesEnterDebugModeAndTheWatchdogStaysOff) {
  Build(EcuDescription{});
  PowerOnIntoDebug();
  link_.HostClock().AdvanceMillis(20000);
  EXPECT_EQ(Frame(false, 0x60000000), 3);
  EXPECT_TRUE(ecu_->InDebugMode());
  ASSERT_TRUE(RunRoutine(Hex(kPowerOff)));
  EXPECT_FALSE(ecu_->Powered());
}

TEST_F(EcuBehindAdapter, Mpc563PageRoutineProgramsTheUc3fWithSelfTimedPulses) {
  EcuDescription d;
  d.model = McuModel::kMpc563;
  Build(d);
  PowerOnIntoDebug();
  const std::uint32_t block = 2, mask = 0x8000u >> block, address = block * 0x10000;
  Store(0x2FC808, 0);           // CTL
  Store(0x2FC800, 0x41FF0000);  // MCR: array visible
  SetGpr(5, 0x2FC808);
  SetGpr(2, address - 4);
  SetGpr(1, mask | 0x2);        // SES
  SetGpr(4, mask | 0x2 | 0x1);  // SES | EHV
  std::vector<std::uint8_t> image = Hex(kMpc563Page);
  image.resize(256, 0xFF);
  std::vector<std::uint8_t> page(64);
  for (unsigned i = 0; i < 64; ++i) page[i] = static_cast<std::uint8_t>(0x3C ^ (i * 5));
  for (unsigned i = 0; i < 64; ++i) image[192 + i] = static_cast<std::uint8_t>(~page[i]);
  ASSERT_TRUE(RunRoutine(image));
  // Each word's operation ended inside the routine's delay loop, before the next CTL write.
  const auto flash = ecu_->InternalFlash();
  EXPECT_TRUE(std::equal(page.begin(), page.end(), flash.begin() + address));
  EXPECT_EQ(flash[address + 64], 0xFF);
}

}  // namespace
}  // namespace quorix::sim::test
