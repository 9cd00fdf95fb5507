#pragma once
// The real adapter driver on a virtual adapter and a hand-built ECU without external flash: the
// whole chain the program uses, on virtual time, with the report recorded.

#include <memory>
#include <string>
#include <vector>

#include "languages/Texts.h"
#include "sim/adapter/SimD2xx.h"
#include "sim/ecu/VirtualEcu.h"
#include "testkit/RecordingCallbacks.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::testing {

class SimBench {
public:
  explicit SimBench(sim::EcuDescription description, sim::SimFaults faults = {}) : link_(clock_) {
    ecu_ = std::make_unique<sim::VirtualEcu>(link_.TargetClock(), std::move(description));
    ecu_->ApplyFaults(faults);
    adapter_ = std::make_unique<sim::VirtualAdapter>(*ecu_, link_);
    d2xx_ = std::make_unique<sim::SimD2xx>(link_, *adapter_, faults);
    usb_ = std::make_unique<TUsb2bdm>(*d2xx_, clock_, texts_);
    usb_->SetCallbacks(&report_);
  }
  ~SimBench() { usb_.reset(); }

  // Open, lines idle, supply on, debug mode, watchdog off.
  bool OpenAndPowerOn() { return usb_->Open(sim::SimD2xx::kSerialNumber) && usb_->InitLines() && usb_->PowerOn(); }

  TUsb2bdm& Usb() { return *usb_; }
  sim::VirtualEcu& Ecu() { return *ecu_; }
  sim::LinkModel& Link() { return link_; }
  sim::SimD2xx& D2xx() { return *d2xx_; }
  sim::VirtualAdapter& Adapter() { return *adapter_; }
  VirtualClock& Clock() { return clock_; }
  testing::RecordingCallbacks& Report() { return report_; }

private:
  VirtualClock clock_;
  sim::LinkModel link_;
  std::unique_ptr<sim::VirtualEcu> ecu_;
  std::unique_ptr<sim::VirtualAdapter> adapter_;
  std::unique_ptr<sim::SimD2xx> d2xx_;
  Texts texts_;
  testing::RecordingCallbacks report_;
  std::unique_ptr<TUsb2bdm> usb_;
};

}  // namespace quorix::testing
