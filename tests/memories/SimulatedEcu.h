#pragma once
// A virtual ECU behind the virtual adapter, reached through the real adapter driver: the bench on
// which the memory drivers run end to end. The board is described by a few facts (part, EPEE
// wiring, external chip, its data lines and chip select); the memories are inspected directly
// through the simulator, never through the host's read path.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "languages/Texts.h"
#include "sim/adapter/SimD2xx.h"
#include "sim/adapter/VirtualAdapter.h"
#include "sim/chips/FlashBusWiring.h"
#include "sim/chips/FlashChips.h"
#include "sim/ecu/VirtualEcu.h"
#include "testkit/RandomBytes.h"
#include "testkit/RecordingCallbacks.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::memtest {

using testing::RandomBytes;

struct EcuBoard {
  sim::McuModel model = sim::McuModel::kMpc555;
  sim::EpeeWiring epee = sim::EpeeWiring::kTiedHigh;
  const char* chip = nullptr;  // simulator part name; nullptr: no external flash
  sim::FlashDataLines lines = sim::FlashDataLines::Plain;
  unsigned chipSelect = 0;
  // The chip select as the board's boot code leaves it (0: not set up).
  std::uint32_t br = 0;
  std::uint32_t orr = 0;
};

// Passes every call on to the simulated device and keeps the first byte and size of each write.
class WriteLog final : public D2xxApi {
public:
  explicit WriteLog(D2xxApi& inner) : inner_(inner) {}

  struct Sent {
    std::uint8_t command;
    std::uint32_t size;
  };
  std::vector<Sent> Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    writes_.clear();
  }
  std::size_t Count(std::uint8_t command) const {
    std::size_t n = 0;
    for (const auto& w : Writes()) n += w.command == command;
    return n;
  }

  FtStatus OpenEx(const std::string& s, std::uint32_t f, FtHandle* h) override { return inner_.OpenEx(s, f, h); }
  FtStatus ResetDevice(FtHandle h) override { return inner_.ResetDevice(h); }
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) override {
    return inner_.SetDataCharacteristics(h, w, s, p);
  }
  FtStatus SetFlowControl(FtHandle h, std::uint16_t f, std::uint8_t on, std::uint8_t off) override {
    return inner_.SetFlowControl(h, f, on, off);
  }
  FtStatus SetDivisor(FtHandle h, std::uint16_t d) override { return inner_.SetDivisor(h, d); }
  FtStatus SetTimeouts(FtHandle h, std::uint32_t r, std::uint32_t w) override { return inner_.SetTimeouts(h, r, w); }
  FtStatus SetUSBParameters(FtHandle h, std::uint32_t i, std::uint32_t o) override {
    return inner_.SetUSBParameters(h, i, o);
  }
  FtStatus Purge(FtHandle h, std::uint32_t m) override { return inner_.Purge(h, m); }
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override { return inner_.SetLatencyTimer(h, ms); }
  FtStatus Write(FtHandle h, const void* b, std::uint32_t n, std::uint32_t* written) override {
    if (n > 0) {
      std::lock_guard lock(mutex_);
      writes_.push_back({*static_cast<const std::uint8_t*>(b), n});
    }
    return inner_.Write(h, b, n, written);
  }
  FtStatus Read(FtHandle h, void* b, std::uint32_t n, std::uint32_t* read) override { return inner_.Read(h, b, n, read); }
  FtStatus Close(FtHandle h) override { return inner_.Close(h); }
  bool GetDeviceInfo(FtHandle h, FtDeviceInfo* info) override { return inner_.GetDeviceInfo(h, info); }
  bool WorksOnCallerThread() const override { return inner_.WorksOnCallerThread(); }

private:
  D2xxApi& inner_;
  mutable std::mutex mutex_;
  std::vector<Sent> writes_;
};

class SimulatedEcu {
public:
  explicit SimulatedEcu(const EcuBoard& board, const sim::SimFaults& faults = {}) {
    sim::EcuDescription d;
    d.model = board.model;
    d.epee = board.epee;
    if (board.model != sim::McuModel::kMpc561) {
      const std::size_t flash = board.model == sim::McuModel::kMpc555 ? 0x70000 : 0x80000;
      d.internalFlashImage = RandomBytes(flash + sim::VirtualEcu::kConfigAreaBytes, 555);
    }
    if (board.chip != nullptr) {
      chip_ = sim::MakeFlashChip(board.chip, link_.TargetClock());
      wiring_ = sim::MakeFlashWiring(*chip_, board.lines);
      wiring_->LoadMicrocontrollerView(RandomBytes(chip_->SizeBytes(), chip_->SizeBytes()));
      // The test keeps the wiring alive longer than the ECU.
      d.external.push_back({std::shared_ptr<sim::BusDevice>(std::shared_ptr<sim::BusDevice>{}, wiring_.get()),
                            board.chipSelect});
      d.brReset[board.chipSelect] = board.br;
      d.orReset[board.chipSelect] = board.orr;
    }
    ecu_ = std::make_unique<sim::VirtualEcu>(link_.TargetClock(), d);
    ecu_->ApplyFaults(faults);
    if (chip_) chip_->ApplyFaults(faults);
    adapter_ = std::make_unique<sim::VirtualAdapter>(*ecu_, link_);
    simD2xx_ = std::make_unique<sim::SimD2xx>(link_, *adapter_, faults);
    log_ = std::make_unique<WriteLog>(*simD2xx_);
    usb_ = std::make_unique<TUsb2bdm>(*log_, clock_, texts_);
    usb_->SetCallbacks(&events_);
  }

  // Opens the adapter, powers the ECU and brings it into debug mode, as every worker begins.
  bool PowerUp() { return usb_->Open(kAdapterSerialNumber) && usb_->InitLines() && usb_->PowerOn(); }

  const AdapterLink& Link() const { return usb_->GetLink(); }
  FtHandle Handle() const { return usb_->Handle; }
  VirtualClock& Clock() { return clock_; }
  sim::VirtualEcu& Ecu() { return *ecu_; }
  sim::FlashChip& Chip() { return *chip_; }
  sim::FlashBusWiring& Wiring() { return *wiring_; }
  sim::LinkCounters& LinkCounters() { return link_.Counters(); }
  const sim::AdapterCounters& AdapterCounters() { return adapter_->Counters(); }
  WriteLog& Log() { return *log_; }
  testing::RecordingCallbacks& Events() { return events_; }

  // The chip's bytes as the microcontroller reads them (the read path's view), from the chip.
  std::vector<std::uint8_t> ChipView(std::uint32_t offset, std::uint32_t size) {
    const auto all = wiring_->MicrocontrollerView();
    return {all.begin() + offset, all.begin() + offset + size};
  }

private:
  VirtualClock clock_;
  sim::LinkModel link_{clock_};
  std::unique_ptr<sim::FlashChip> chip_;
  std::unique_ptr<sim::FlashBusWiring> wiring_;
  std::unique_ptr<sim::VirtualEcu> ecu_;
  std::unique_ptr<sim::VirtualAdapter> adapter_;
  std::unique_ptr<sim::SimD2xx> simD2xx_;
  std::unique_ptr<WriteLog> log_;
  Texts texts_;
  testing::RecordingCallbacks events_;
  std::unique_ptr<TUsb2bdm> usb_;
};

}  // namespace quorix::memtest
