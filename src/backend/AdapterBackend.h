#pragma once
// The D2XX backend named by --adapter, shared by quorix and quorix-cli: the simulator (sim:PROFILE), libftdi1
// (libftdi[:SERIAL] or libftdi:VID:PID[:SERIAL]) or a vendor D2XX library (d2xx[:LIBRARY]), optionally behind the
// tracing decorator.

#include <memory>
#include <sstream>
#include <string>

#include "backend/AdapterOptions.h"
#include "platform/Clock.h"
#include "platform/D2xxApi.h"
#include "platform/TracingD2xx.h"
#include "sim/boards/Simulator.h"

namespace quorix {

class AdapterBackend {
public:
  // Null with `error` set for a malformed --adapter, sim options without the simulator, or a
  // simulator that cannot be built (unknown profile, unreadable image, bad fault text).
  static std::unique_ptr<AdapterBackend> Create(const AdapterOptions& options, std::string& error);

  D2xxApi& Device() { return tracing_ ? static_cast<D2xxApi&>(*tracing_) : *device_; }
  Clock& HostClock() { return *clock_; }
  // The USB serial number string to open.
  const std::string& SerialNumber() const { return serial_; }
  // Why the adapter could not be opened, in the backend's words (may be empty).
  std::string LastError() const { return device_ ? device_->LastError() : std::string(); }

  // At the end of the run: the trace file and the simulator's memories. False, with a message,
  // when one of them could not be written.
  bool Finish(std::string& error);

private:
  AdapterBackend() = default;

  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<D2xxApi> ownDevice_;
  D2xxApi* device_ = nullptr;
  RealClock realClock_;
  Clock* clock_ = &realClock_;
  std::ostringstream traceText_;
  std::unique_ptr<TracingD2xx> tracing_;
  std::string traceFile_;
  std::string saveDir_;
  std::string serial_;
};

}  // namespace quorix
