#pragma once
// A frozen MPC5xx behind a scripted adapter, for byte-level tests of the memory drivers. It
// executes the few instructions the host feeds over BDM (mfspr/mtspr with DPDR and SPRs,
// lwz/lhz, stw/sth/stb through r2/r3), answers the adapter commands, and hands every load and
// store to the test: loads ask `read`, stores are recorded (and passed to `write`). Routines and
// ProgramBuffer are acknowledged and counted, not executed.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
        for (std::size_t i = 0; i + 6 <= written.size(); i += 6) {
          const auto frame = DecodeFrame(written.data() + i, 6);
          if (!frame) return {};
          const auto r = Step(*frame);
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
      if (pendingDpdr_ >= 0) gpr_[static_cast<unsigned>(pendingDpdr_)] = frame.data;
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
    }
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
