// The libftdi backend over a fake bridge chip: the receive side is kept drained as the vendor's
// driver keeps it, so replies that come while a long write is still going out are not lost in the
// chip's small FIFO. The libftdi backend is Linux-only: Windows drives the adapter through D2XX.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <sstream>

#include "platform/LibFtdiD2xx.h"
#include "testkit/FakeUsbBridge.h"

namespace quorix {
namespace {

using testing::FakeUsbBridge;
using testing::FakeUsbBus;
using testing::FakeUsbDevice;
using Bytes = std::vector<std::uint8_t>;

// The adapter's side of BDM shifts: every 6-byte frame (0xA4 and five inverted bytes) is answered
// with 5 bytes, a valid status and the frame's four data bytes back in true form.
class ShiftAnswerer {
public:
  // Takes the bytes one at a time as the bridge passes them on, and answers only the sixth.
  // ShiftFrame(0x7C010001) is answered with 00 7C 01 00 01: the status, then bytes 2 to 5 inverted
  // back.
  Bytes operator()(std::uint8_t byte) {
    frame_.push_back(byte);
    if (frame_.size() < 6) return {};
    Bytes reply = {0x00};
    for (int i = 2; i < 6; ++i) reply.push_back(static_cast<std::uint8_t>(~frame_[static_cast<std::size_t>(i)]));
    frame_.clear();
    return reply;
  }

private:
  // A partial frame is kept between calls, so a frame split across transfers is still answered.
  Bytes frame_;
};

// 0xA4 and 0xFB, then the data most significant byte first, each byte inverted.
Bytes ShiftFrame(std::uint32_t data) {
  return {0xA4,
          0xFB,
          static_cast<std::uint8_t>(~(data >> 24)),
          static_cast<std::uint8_t>(~(data >> 16)),
          static_cast<std::uint8_t>(~(data >> 8)),
          static_cast<std::uint8_t>(~data)};
}

UsbDeviceEntry Entry(std::uint16_t vendor, std::uint16_t product, std::optional<std::string> serial,
                     std::string place) {
  UsbDeviceEntry entry;
  entry.vendor = vendor;
  entry.product = product;
  entry.bcdDevice = 0x0600;
  entry.serialNumber = std::move(serial);
  entry.place = std::move(place);
  return entry;
}

// An adapter on its FT232R, opened and set up as the adapter driver sets it up.
class FakeAdapter : public ::testing::Test {
protected:
  // Each test has one device, 0x0403:0x6001 with serial DAVAVADU, whose bridge runs a
  // ShiftAnswerer. The setup then makes the same calls as the adapter driver: 8N1, divisor 8, a
  // 200 ms read time-out, purge and latency 1.
  void SetUp() override {
    // Shared: the bus owns the device, and the test keeps this pointer to feed, unplug and inspect
    // the bridge.
    bridge = std::make_shared<FakeUsbBridge>(ShiftAnswerer());
    auto bus = std::make_unique<FakeUsbBus>();
    bus->Add({Entry(0x0403, 0x6001, "DAVAVADU", "bus 001 device 007"), UsbOpenFailure::None, "", bridge});
    // The backend takes over the bus. Log messages go to log.
    ftdi = std::make_unique<LibFtdiD2xx>(std::move(bus), &log);
    ASSERT_EQ(ftdi->OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle), kFtOk);
    ftdi->SetDataCharacteristics(handle, kFtBits8, kFtStopBits1, kFtParityNone);
    ftdi->SetDivisor(handle, 8);
    ftdi->SetTimeouts(handle, 200, 0);
    ftdi->SetUSBParameters(handle, 16384, 0);
    ftdi->Purge(handle, kFtPurgeRx | kFtPurgeTx);
    ftdi->SetLatencyTimer(handle, 1);
  }
  void TearDown() override {
    // A test that closes the handle itself sets it to kInvalidHandle, so it is not closed twice.
    if (ftdi && handle != kInvalidHandle) ftdi->Close(handle);
  }
  Bytes Read(std::uint32_t count) {
    Bytes buffer(count);
    std::uint32_t got = 0;
    EXPECT_EQ(ftdi->Read(handle, buffer.data(), count, &got), kFtOk);
    buffer.resize(got);
    return buffer;
  }
  void Write(const Bytes& bytes) {
    std::uint32_t written = 0;
    ASSERT_EQ(ftdi->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), kFtOk);
    ASSERT_EQ(written, bytes.size());
  }

  std::ostringstream log;
  std::shared_ptr<FakeUsbBridge> bridge;
  std::unique_ptr<LibFtdiD2xx> ftdi;
  FtHandle handle = kInvalidHandle;
};

TEST_F(FakeAdapter, AThreeKilobyteQueuedExchangeLosesNoReply) {
  // 512 queued frames in one write: 2,560 reply bytes, ten times what the chip can hold.
  Bytes frames, replies;
  for (std::uint32_t i = 0; i < 512; ++i) {
    // The data differs in each frame so that a lost or reordered reply shows. For i = 1 it is
    // 0x7C010001, answered with 00 7C 01 00 01.
    const std::uint32_t data = 0x7C000000u + i * 0x10001u;
    const Bytes frame = ShiftFrame(data);
    frames.insert(frames.end(), frame.begin(), frame.end());
    replies.insert(replies.end(), {0x00, static_cast<std::uint8_t>(data >> 24), static_cast<std::uint8_t>(data >> 16),
                                   static_cast<std::uint8_t>(data >> 8), static_cast<std::uint8_t>(data)});
  }
  // 512 frames × 6 bytes.
  ASSERT_EQ(frames.size(), 3072u);
  Write(frames);
  // All 2560 reply bytes must come in one read within the 200 ms time-out.
  EXPECT_EQ(Read(static_cast<std::uint32_t>(replies.size())), replies);
  // Dropped counts the bytes the fake chip lost because its FIFO was full. At 375000 baud, divisor
  // 8 on the 3 MHz base reached the bridge.
  EXPECT_EQ(bridge->Dropped(), 0u);
  EXPECT_EQ(bridge->BaudRate(), 375000);
}

TEST_F(FakeAdapter, PurgeDropsWhatCameBeforeItAndKeepsWhatComesAfter) {
  // Arrive puts bytes on the receive line as if the adapter had sent them.
  bridge->Arrive({1, 2, 3});
  ASSERT_EQ(ftdi->Purge(handle, kFtPurgeRx), kFtOk);
  bridge->Arrive({4});
  EXPECT_EQ(Read(1), Bytes{4});
  // A short time-out makes the empty read end quickly, which shows nothing from before the purge
  // is left.
  ftdi->SetTimeouts(handle, 20, 0);
  EXPECT_EQ(Read(1), Bytes{});
}

TEST_F(FakeAdapter, AReadThatTimesOutReturnsWhatCame) {
  ftdi->SetTimeouts(handle, 30, 0);
  bridge->Arrive({9, 8, 7});
  // Only 3 of the 5 bytes come, and the read returns them with kFtOk when the 30 ms run out.
  EXPECT_EQ(Read(5), (Bytes{9, 8, 7}));
  bridge->Arrive({6});
  ftdi->SetTimeouts(handle, 0, 0);  // time-out 0: what is there, without waiting for more
  Bytes got;
  // A read with time-out 0 may return empty before the byte has been taken from the bridge, so it
  // is tried again, up to 2000 times.
  for (int tries = 0; got.empty() && tries < 2000; ++tries) got = Read(4);
  EXPECT_EQ(got, Bytes{6});
}

TEST_F(FakeAdapter, AnAdapterThatGoesAwayFailsTheNextRead) {
  bridge->Unplug();
  Bytes buffer(5);
  std::uint32_t got = 0;
  // The read after the unplug reports an I/O error and counts no bytes.
  EXPECT_EQ(ftdi->Read(handle, buffer.data(), 5, &got), kFtIoError);
  EXPECT_EQ(got, 0u);
  // Close still succeeds on an adapter that is gone. The handle is cleared so TearDown does not
  // close it again.
  EXPECT_EQ(ftdi->Close(handle), kFtOk);
  handle = kInvalidHandle;
}

// --- finding the adapter ---

struct OpenCase {
  // The label given to SCOPED_TRACE.
  const char* name;
  std::vector<FakeUsbDevice> bus;
  // Limits which devices the serial number is looked for on.
  UsbDeviceFilter filter;
  FtStatus status;
  std::string opened;                   // the place opened, when it opens
  std::vector<std::string> errorTells;  // what the error line must say, when it does not
};

FakeUsbDevice Device(std::uint16_t vendor, std::uint16_t product, std::optional<std::string> serial, std::string place,
                     UsbOpenFailure failure = UsbOpenFailure::None, std::string why = {}) {
  FakeUsbDevice device{Entry(vendor, product, std::move(serial), std::move(place)), failure, std::move(why), nullptr};
  // A device that fails to open gets no bridge, since nothing talks to it.
  if (failure == UsbOpenFailure::None) device.bridge = std::make_shared<FakeUsbBridge>(ShiftAnswerer());
  return device;
}

TEST(LibFtdiOpen, FindsTheAdapterByItsSerialNumberOnAnyDeviceAndSaysWhyOneCannotBeOpened) {
  const std::pair<std::uint16_t, std::uint16_t> own{0x16c0, 0x05dc};
  // With the default filter the serial number is looked for on every device, and the hub's
  // different serial is passed over. {own, false} limits the search to that id. {own, true} takes
  // a device of that id whatever its serial number, here X1. Each failure names the device's
  // place. A missing device names the serial number and the id in lowercase hex.
  const OpenCase cases[] = {
      {"an adapter with its own product id",
       {Device(0x1d6b, 0x0002, "0000:00:14.0", "hub"), Device(0x16c0, 0x05dc, "DAVAVADU", "own")},
       {},
       kFtOk,
       "own",
       {}},
      {"the id named picks one of two",
       {Device(0x0403, 0x6001, "DAVAVADU", "ftdi"), Device(0x16c0, 0x05dc, "DAVAVADU", "own")},
       {own, false},
       kFtOk,
       "own",
       {}},
      {"an id without a serial number takes any",
       {Device(0x0403, 0x6001, "OTHER", "ftdi"), Device(0x16c0, 0x05dc, "X1", "own")},
       {own, true},
       kFtOk,
       "own",
       {}},
      {"no permission",
       {Device(0x16c0, 0x05dc, "DAVAVADU", "bus 003 device 009", UsbOpenFailure::Permission)},
       {},
       kFtDeviceNotOpened,
       "",
       {"bus 003 device 009", "may not open", "60-quorix-adapter.rules"}},
      {"a kernel driver holds it",
       {Device(0x0403, 0x6001, "DAVAVADU", "bus 003 device 010", UsbOpenFailure::Busy,
               "held by the kernel driver ftdi_sio and cannot be taken from it")},
       {},
       kFtDeviceNotOpened,
       "",
       {"bus 003 device 010", "is there", "kernel driver ftdi_sio"}},
      {"a serial number that cannot be read",
       {Device(0x16c0, 0x05dc, std::nullopt, "bus 003 device 011")},
       {},
       kFtDeviceNotOpened,
       "",
       {"bus 003 device 011", "could not be read", "60-quorix-adapter.rules"}},
      {"not there",
       {Device(0x0403, 0x6001, "DAVAVADU", "ftdi")},
       {own, false},
       kFtDeviceNotFound,
       "",
       {"DAVAVADU", "16c0:05dc"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_unique<FakeUsbBus>();
    for (const FakeUsbDevice& device : c.bus) bus->Add(device);
    // Taken before the bus moves into the backend. The unique_ptr passes on ownership of the same
    // object, so this reference still sees the bus.
    const FakeUsbBus& seen = *bus;
    std::ostringstream log;
    LibFtdiD2xx ftdi(std::move(bus), &log, c.filter);
    FtHandle handle = kInvalidHandle;
    EXPECT_EQ(ftdi.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle), c.status);
    if (c.status == kFtOk) {
      // Exactly one device was opened, the expected one.
      EXPECT_EQ(seen.Opened(), std::vector<std::string>{c.opened});
      EXPECT_EQ(ftdi.Close(handle), kFtOk);
      continue;
    }
    EXPECT_EQ(handle, kInvalidHandle);
    // A failed open opens no device at all.
    EXPECT_TRUE(seen.Opened().empty());
    const std::string error = ftdi.LastError();
    for (const std::string& tell : c.errorTells) EXPECT_NE(error.find(tell), std::string::npos) << error;
    // Whatever needs the user's hand is told on the log as one line as well.
    if (c.status == kFtDeviceNotOpened) {
      // The log holds nothing but that one line.
      EXPECT_EQ(log.str(), "quorix: " + error + "\n");
    }
  }
}

TEST(LibFtdiOpen, TheAdapterArgumentNamesASerialNumberOrAnIdWithAnOptionalSerialNumber) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> id;
    bool anySerial;
    std::optional<std::string> serial;
  } cases[] = {
      {"", true, std::nullopt, false, std::nullopt},
      {"A7B33X", true, std::nullopt, false, "A7B33X"},
      {"0403:6001", true, std::pair<std::uint16_t, std::uint16_t>{0x0403, 0x6001}, true, std::nullopt},
      {"16C0:5dc:DAVAVADU", true, std::pair<std::uint16_t, std::uint16_t>{0x16c0, 0x05dc}, false, "DAVAVADU"},
      {"403:6001:a:b", true, std::pair<std::uint16_t, std::uint16_t>{0x0403, 0x6001}, false, "a:b"},
      {"0403:zz", false, std::nullopt, false, std::nullopt},
      {"10403:6001", false, std::nullopt, false, std::nullopt},
      {"0403:6001:", false, std::nullopt, false, std::nullopt},
      {":6001", false, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto choice = ParseLibFtdiChoice(c.text, error);
    // Bad text gives no choice and an error that shows the expected form.
    ASSERT_EQ(choice.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_NE(error.find("VID:PID"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(choice->filter.id, c.id);
    EXPECT_EQ(choice->filter.anySerial, c.anySerial);
    EXPECT_EQ(choice->serialNumber, c.serial);
  }
}

}  // namespace
}  // namespace quorix

#endif  // !_WIN32
