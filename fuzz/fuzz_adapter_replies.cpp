// Whatever the adapter answers, every operation ends within its time-outs without a crash.
// Input: replies, each a length byte (times 17, so block-sized replies occur), a delay byte
// (times 10 ms) and that many reply bytes.
#include <cstdint>
#include <vector>

#include "testkit/ScriptedD2xx.h"
#include "usb2bdm/TUsb2bdm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorix;
  VirtualClock clock;
  testing::ScriptedD2xx d2xx(clock);
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    const std::size_t length = std::size_t{data[pos]} * 17;
    const std::uint32_t delay = std::uint32_t{data[pos + 1]} * 10;
    pos += 2;
    const std::size_t take = std::min(length, size - pos);
    d2xx.Reply(std::vector<std::uint8_t>(data + pos, data + pos + take), delay);
    pos += take;
  }
  Texts texts;
  TUsb2bdm adapter(d2xx, clock, texts);
  std::vector<std::uint8_t> block(kBlockSize);
  std::uint32_t value = 0;
  const auto start = clock.MonotonicMicros();
  adapter.Open(kAdapterSerialNumber);
  adapter.PowerOn();
  adapter.ReadSpr(ppc::SprPvr, value);
  adapter.ReadBlock(0x00000000, block.data());
  adapter.Close();
  // Open + PowerOn + ReadSpr + ten failed block reads + Close, every read at its full time-out.
  if (clock.MonotonicMicros() - start > 60'000'000u) __builtin_trap();
  return 0;
}
