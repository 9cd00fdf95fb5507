#pragma once
// What the command line asked for, after parsing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "backend/AdapterOptions.h"
#include "backend/ProgramPlace.h"

namespace quorix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job ended Failed or was refused
inline constexpr int kExitUsage = 2;
// compare, as cmp: 0 equal, 1 they differ, 2 no comparison made (a refused file, a failed job).
inline constexpr int kExitNotCompared = 2;

// The adapter and language options are the window program's too.
struct GlobalOptions : AdapterOptions {
  bool yes = false;
  bool noBackup = false;  // writes keep no copy of the data they replace, this run only
  std::optional<std::uint32_t> family;
};

// The values of the Save ECU Data dialog that read-ecu takes from options.
struct EcuDataOptions {
  std::string brand, model, version, plate, name, surname, notes;
  bool modified = false;
};

enum class DeviceJob {
  Identify,
  ReadEcu,
  WriteEcu,
  ReadExt,
  ReadInt,
  ReadEeprom,
  WriteExt,
  WriteInt,
  WriteEeprom,
  Compare,  // an ECU file against the ECU: 0 equal, 1 differ (or the job failed), 2 a file it refuses
  Restore,  // what a backup journal or backup ECU file holds, written back: as write-ecu
};

struct DeviceRequest {
  DeviceJob job = DeviceJob::Identify;
  std::filesystem::path file;  // the output or input file of the job
  EcuDataOptions ecuData;
};

using quorix::ProgramPlace;

}  // namespace quorix::cli
