#pragma once
// The commands that work on an ECU through the adapter: identify, read-ecu, write-ecu, compare,
// restore and the six single-memory reads and writes. Each one detects the adapter, switches the
// ECU on, runs the main window's command and leaves the ECU switched off.

#include "cli/CliOptions.h"

namespace quorix::cli {

int RunDeviceCommand(const GlobalOptions& options, const DeviceRequest& request, const ProgramPlace& place);

}  // namespace quorix::cli
