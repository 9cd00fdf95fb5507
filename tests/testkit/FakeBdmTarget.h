#pragma once
// A frozen MPC5xx behind a scripted adapter, for byte-level tests of the memory drivers. It
// executes the few instructions the host feeds over BDM (mfspr/mtspr with DPDR and SPRs,
// lwz/lhz, stw/sth/stb through r2/r3), answers the adapter commands, and hands every load and
// store to the test: loads ask `read`, stores are recorded (and passed to `write`). Routines and
// ProgramBuffer are acknowledged and counted, not executed.
//
// A shift frame it does not understand fails the running test with that frame and what it
// accepts: on the test's own thread it throws, which ends the test there as a failed assertion
// would (gtest reports the exception), so nothing later in the test works on a store that never
// happened; from another thread it records the failure. Either way the target falls silent.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "communication/CCommunication.h"
#include "testkit/BdmFrames.h"
#include "testkit/RecordingCallbacks.h"
#include "testkit/ScriptedD2xx.h"

namespace quorix::testing {

struct BusAccess {
  std::uint32_t address = 0;
  std::uint32_t value = 0;
  unsigned width = 4;
  bool operator==(const BusAccess&) const = default;
};

// The accesses from the `from`-th on: what an operation did after an earlier count.
inline std::vector<BusAccess> StoresFrom(const std::vector<BusAccess>& all, std::size_t from) {
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

class FakeBdmTarget {
public:
  struct UnexpectedFrame : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Value of a load; default: what the last store to that address left, else 0.
  std::function<std::uint32_t(std::uint32_t address, unsigned width)> read;
  // Called for every store after it is recorded.
  std::function<void(const BusAccess&)> write;
  std::map<std::uint32_t, std::uint32_t> spr;

  void Attach(ScriptedD2xx& d2xx) {
    d2xx.SetResponder([this](std::span<const std::uint8_t> written) { return Answer(written); });
  }

  std::vector<BusAccess> Stores() const {
    std::lock_guard lock(mutex_);
    return stores_;
  }
  std::vector<BusAccess> Loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
  }
  std::vector<std::vector<std::uint8_t>> Routines() const {
    std::lock_guard lock(mutex_);
    return routines_;
  }
  unsigned Runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  unsigned ProgramBuffers() const {
    std::lock_guard lock(mutex_);
    return programBuffers_;
  }
  std::uint32_t Gpr(unsigned n) const {
    std::lock_guard lock(mutex_);
    return gpr_[n];
  }
  // A register as the first routine run or ProgramBuffer found it.
  std::uint32_t GprAtFirstRun(unsigned n) const {
    std::lock_guard lock(mutex_);
    return gprAtFirstRun_[n];
  }
  // Makes the adapter answer nothing from the next command on.
  void GoSilent() {
    std::lock_guard lock(mutex_);
    silent_ = true;
  }
  // The adapter stops answering at the n-th routine run (counted from 1).
  void GoSilentAtRun(unsigned n) {
    std::lock_guard lock(mutex_);
    silentAtRun_ = n;
  }
  // How long each answer takes, on the virtual clock.
  void SetReplyDelayMs(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    replyDelayMs_ = ms;
  }

private:
  std::vector<ScriptedReply> Answer(std::span<const std::uint8_t> written) {
    std::lock_guard lock(mutex_);
    if (silent_ || written.empty()) return {};
    std::vector<std::uint8_t> reply;
    switch (written[0]) {
      case 0xA4:
        if (written.size() % 6 != 0) {
          Unexpected("shift request of " + std::to_string(written.size()) + " bytes (not whole 6-byte frames)");
          return {};
        }
        for (std::size_t i = 0; i + 6 <= written.size(); i += 6) {
          const auto frame = DecodeFrame(written.data() + i, 6);
          if (!frame) {
            Unexpected("byte 0x" + Hex(written[i], 2) + " where a 0xA4 frame starts, at byte " + std::to_string(i) +
                       " of a queued run");
            return {};
          }
          const auto r = Step(*frame);
          if (silent_) return {};
          reply.insert(reply.end(), r.begin(), r.end());
        }
        break;
      case 0xA2:
        if (written.size() == 257) routines_.emplace_back(written.begin() + 1, written.end());
        reply = {0x55};
        break;
      case 0xA7:
        if (runs_ + programBuffers_ == 0) gprAtFirstRun_ = gpr_;
        if (++runs_ == silentAtRun_) silent_ = true;
        if (silent_) return {};
        reply = {0x55};
        break;
      case 0xA6:
        if (runs_ + programBuffers_ == 0) gprAtFirstRun_ = gpr_;
        ++programBuffers_;
        reply = {0x55};
        break;
      case 0xA5:
        reply.assign(4, 0);
        for (std::uint32_t a = gpr_[2] + 4; a < gpr_[2] + 4 + 4096; a += 4) {
          const std::uint32_t w = Load(a, 4);
          reply.insert(reply.end(), {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                     static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
        }
        reply.push_back(0x55);
        break;
      default:
        return {};  // resync zeros and the like
    }
    return {{reply, replyDelayMs_}};
  }

  std::vector<std::uint8_t> Step(const Frame& frame) {
    const std::uint32_t out = shiftOut_;
    shiftOut_ = 0;
    if (frame.mode) return ShiftReply(true, true, 0);
    if (frame.control) {
      if (pendingDpdr_ < 0) {
        Unexpected("data frame 0x" + Hex(frame.data, 8) + " with no mfspr rD,DPDR before it");
        return {};
      }
      gpr_[static_cast<unsigned>(pendingDpdr_)] = frame.data;
      pendingDpdr_ = -1;
      return ValidReply(out);
    }
    Execute(frame.data);
    return ValidReply(out);
  }

  static std::uint32_t SprNumber(std::uint32_t ins) { return ((ins >> 16) & 31) | (((ins >> 11) & 31) << 5); }

  void Execute(std::uint32_t ins) {
    if ((ins & 0xFC1FFFFF) == 0x7C169AA6) {  // mfspr rD,DPDR
      pendingDpdr_ = static_cast<int>((ins >> 21) & 31);
    } else if (ins == 0x7C369BA6) {  // mtspr DPDR,r1
      shiftOut_ = gpr_[1];
    } else if ((ins & 0xFFE007FF) == 0x7C2002A6) {  // mfspr r1,SPR
      gpr_[1] = spr[SprNumber(ins)];
    } else if ((ins & 0xFFE007FF) == 0x7C4003A6) {  // mtspr SPR,r2
      spr[SprNumber(ins)] = gpr_[2];
    } else if (ins == 0x80220000) {
      gpr_[1] = Load(gpr_[2], 4);
    } else if (ins == 0xA0220000) {
      gpr_[1] = Load(gpr_[2], 2);
    } else if (ins == 0x90620000) {
      Store(gpr_[2], gpr_[3], 4);
    } else if (ins == 0xB0620000) {
      Store(gpr_[2], gpr_[3] & 0xFFFF, 2);
    } else if (ins == 0x98620000) {
      Store(gpr_[2], gpr_[3] & 0xFF, 1);
    } else if (ins != 0x60000000) {  // nop: only clocks DPDR out
      Unexpected("instruction frame 0x" + Hex(ins, 8));
    }
  }

  static std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
  }

  // Called with the lock held; the lock is released as the exception leaves Answer.
  void Unexpected(const std::string& what) {
    silent_ = true;
    const std::string message =
        "FakeBdmTarget: unexpected " + what +
        "\n  it understands: mfspr rD,DPDR (0x7C169AA6 | rD << 21) then one data frame, mtspr DPDR,r1 (0x7C369BA6), "
        "mfspr r1,SPR (0x7C2002A6 | SPR field), mtspr SPR,r2 (0x7C4003A6 | SPR field), lwz r1,0(r2) (0x80220000), "
        "lhz r1,0(r2) (0xA0220000), stw r3,0(r2) (0x90620000), sth r3,0(r2) (0xB0620000), stb r3,0(r2) "
        "(0x98620000), nop (0x60000000), and mode frames";
    if (std::this_thread::get_id() == testThread_) throw UnexpectedFrame(message);
    ADD_FAILURE() << message;
  }

  std::uint32_t Load(std::uint32_t address, unsigned width) {
    loads_.push_back({address, 0, width});
    std::uint32_t v = 0;
    if (read) {
      v = read(address, width);
    } else if (auto it = memory_.find(address); it != memory_.end()) {
      v = it->second;
    }
    loads_.back().value = v;
    return v;
  }

  void Store(std::uint32_t address, std::uint32_t value, unsigned width) {
    const BusAccess access{address, value, width};
    stores_.push_back(access);
    memory_[address] = value;
    if (write) write(access);
  }

  mutable std::mutex mutex_;
  const std::thread::id testThread_ = std::this_thread::get_id();
  std::array<std::uint32_t, 32> gpr_{};
  std::array<std::uint32_t, 32> gprAtFirstRun_{};
  int pendingDpdr_ = -1;
  std::uint32_t shiftOut_ = 0;
  std::map<std::uint32_t, std::uint32_t> memory_;
  std::vector<BusAccess> stores_;
  std::vector<BusAccess> loads_;
  std::vector<std::vector<std::uint8_t>> routines_;
  unsigned runs_ = 0;
  unsigned programBuffers_ = 0;
  bool silent_ = false;
  unsigned silentAtRun_ = 0;
  std::uint32_t replyDelayMs_ = 0;
};

// A clock, a scripted device opened on it with the standing time-outs, the fake target behind
// it, and the link the drivers are built on.
struct FakeAdapter {
  FakeAdapter() {
    d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle);
    d2xx.SetTimeouts(handle, 200, 200);
    target.Attach(d2xx);
  }
  // USB writes that carry BDM frames.
  std::size_t FrameWrites() const {
    std::size_t n = 0;
    for (const auto& w : d2xx.Writes()) n += !w.empty() && w[0] == 0xA4;
    return n;
  }

  VirtualClock clock;
  ScriptedD2xx d2xx{clock};
  RecordingCallbacks events;
  FakeBdmTarget target;
  AdapterLink link{d2xx, clock, events};
  FtHandle handle = kInvalidHandle;
};

}  // namespace quorix::testing
