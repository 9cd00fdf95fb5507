#pragma once
// What the command line asked for, after parsing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/SettingsStore.h"

namespace quorix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job ended Failed or was refused
inline constexpr int kExitUsage = 2;

struct GlobalOptions {
  std::string adapter;  // empty: libftdi
  std::string simInt, simExt, simEeprom, simSaveDir, simFault;
  std::string trace;
  std::optional<int> language;
  bool yes = false;
  std::optional<std::uint32_t> family;
};

// The language asked for, else the window program's stored one (IdLanguage), else 1.
inline int LanguageOf(const GlobalOptions& options, SettingsStore& settings) {
  if (options.language) return *options.language;
  return static_cast<int>(settings.ReadDword("IdLanguage").value_or(1));
}

// The values of the Save ECU Data dialog that read-ecu takes from options.
struct EcuDataOptions {
  std::string brand, model, version, plate, name, surname, notes;
  bool modified = false;
};

enum class DeviceJob { Identify, ReadEcu, WriteEcu, ReadExt, ReadInt, ReadEeprom, WriteExt, WriteInt, WriteEeprom };

struct DeviceRequest {
  DeviceJob job = DeviceJob::Identify;
  std::filesystem::path file;  // the output or input file of the job
  EcuDataOptions ecuData;
};

// Where the program and its languages folder are.
struct ProgramPlace {
  std::filesystem::path directory;
  std::filesystem::path languages;
};

}  // namespace quorix::cli
