/*
 * Builds the D2XX device that the --adapter choice names, and collects what must be written when
 * the run ends. Create reads the choice and then sets up one of three things: the simulator, whose
 * device and clock the backend borrows; a device it owns, opened through libftdi; or a device it
 * owns, loaded from a D2XX library. When --trace is given, Create puts a tracing wrapper around
 * that device, and the wrapper records each call into an in-memory stream. Finish must run after
 * the run: it writes that text to the trace file and saves the simulator's memories.
 */
#include "backend/AdapterBackend.h"

#include <chrono>
#include <iostream>

#include "platform/FileIo.h"
#include "platform/LoadedD2xx.h"
#include "platform/SystemAdapters.h"
#include "platform/Utf8Path.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

namespace {

// "kind" or "kind:argument".
bool SplitAdapterChoice(const std::string& choice, const std::string& kind, std::string& argument) {
  // An exact match leaves `argument` as it was. Otherwise the choice must begin with "kind:",
  // which rfind at position 0 tests. For example, "libftdi:VID:PID:SERIAL" with kind "libftdi"
  // gives "VID:PID:SERIAL", and "simx" matches neither form.
  if (choice == kind) return true;
  if (choice.rfind(kind + ":", 0) != 0) return false;
  argument = choice.substr(kind.size() + 1);
  return true;
}

}  // namespace

std::unique_ptr<AdapterBackend> AdapterBackend::Create(const AdapterOptions& options, std::string& error) {
  std::unique_ptr<AdapterBackend> backend(new AdapterBackend());
  backend->serial_ = kAdapterSerialNumber;
  // An empty --adapter falls back to the platform's default kind.
  const std::string choice = options.adapter.empty() ? std::string(DefaultAdapterKind()) : options.adapter;
  std::string argument;
  // Any --sim-* option is an error unless the simulator was chosen. The check runs after the sim
  // branch, so the sim branch never sees this error.
  const bool simOptions = !options.simInt.empty() || !options.simExt.empty() || !options.simEeprom.empty() ||
                          !options.simSaveDir.empty() || !options.simFault.empty();
  if (SplitAdapterChoice(choice, "sim", argument)) {
    if (argument.empty()) {
      error = "--adapter sim needs a profile: sim:PROFILE (see sim-profiles)";
      return nullptr;
    }
    sim::SimulatorOptions simOptionValues;
    if (!options.simInt.empty()) simOptionValues.internalImage = PathFromUtf8(options.simInt);
    if (!options.simExt.empty()) simOptionValues.externalImage = PathFromUtf8(options.simExt);
    if (!options.simEeprom.empty()) simOptionValues.eepromImage = PathFromUtf8(options.simEeprom);
    simOptionValues.faults = options.simFault;
    simOptionValues.edc16Files = options.simEdc16Files;
    simOptionValues.startTime = std::chrono::system_clock::now();  // files read from it carry today's date
    backend->sim_ = sim::Simulator::Create(argument, simOptionValues, &error);
    if (!backend->sim_) {
      if (error.empty()) error = "cannot build the virtual ECU " + argument;
      return nullptr;
    }
    // Both pointers point into sim_, which the backend owns. Otherwise clock_ stays on realClock_.
    backend->device_ = &backend->sim_->Device();
    backend->clock_ = &backend->sim_->HostClock();
    backend->saveDir_ = options.simSaveDir;
  } else if (simOptions) {
    error = "the --sim-* options need --adapter sim:PROFILE";
    return nullptr;
  } else if (SplitAdapterChoice(choice, "libftdi", argument)) {
    backend->ownDevice_ = CreateLibFtdiD2xx(argument, &std::clog, backend->serial_, error);
    if (!backend->ownDevice_) return nullptr;
  } else if (SplitAdapterChoice(choice, "d2xx", argument)) {
    backend->ownDevice_ = argument.empty() ? std::make_unique<LoadedD2xx>() : std::make_unique<LoadedD2xx>(argument);
  } else {
    error = "unknown --adapter '" + choice +
            "': use sim:PROFILE, libftdi[:SERIAL], libftdi:VID:PID[:SERIAL] or d2xx[:LIBRARY]";
    return nullptr;
  }
  // The sim branch has already set device_. The tracing wrapper below wraps device_, so this step
  // must come first.
  if (backend->ownDevice_) backend->device_ = backend->ownDevice_.get();
  if (!options.trace.empty()) {
    backend->traceFile_ = options.trace;
    // The trace is only collected in memory here. Nothing is written to traceFile_ until Finish.
    backend->tracing_ = std::make_unique<TracingD2xx>(*backend->device_, backend->traceText_, backend->clock_);
  }
  return backend;
}

// A failure does not stop the second save. Each failure appends its own newline-ended message to
// `error`, so both can be reported together.
bool AdapterBackend::Finish(std::string& error) {
  bool ok = true;
  if (!traceFile_.empty()) {
    const std::string text = traceText_.str();
    const FileResult saved = SaveFileSafely(PathFromUtf8(traceFile_),
                                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!saved.ok) {
      error += "cannot write the trace " + traceFile_ + ": " + saved.error + "\n";
      ok = false;
    }
  }
  if (sim_ && !saveDir_.empty()) {
    const FileResult saved = sim_->SaveMemories(PathFromUtf8(saveDir_));
    if (!saved.ok) {
      error += "cannot save the virtual memories in " + saveDir_ + ": " + saved.error + "\n";
      ok = false;
    }
  }
  return ok;
}

}  // namespace quorix
