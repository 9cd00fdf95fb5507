#pragma once
// The options both programs take to choose their adapter and language, and how they are read
// from the command line.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/SettingsStore.h"
#include "platform/SystemAdapters.h"
#include "platform/Utf8Path.h"

namespace quorix {

struct AdapterOptions {
  // Empty: DefaultAdapterKind(), libftdi1 on Linux; on Windows the vendor's D2XX library
  // (Quorix.dll beside the program, then the system's ftd2xx.dll).
  std::string adapter;
  std::string simInt, simExt, simEeprom, simSaveDir, simFault;
  // The stored EDC16 option: an external flash image for or from the virtual ECU is in the view
  // read-ext writes under it (set by the program from its settings, not a command-line option).
  bool simEdc16Files = true;
  std::string trace;
  std::optional<int> language;
};

// File names on the command line are UTF-8 (Utf8Arguments): the validators look at them through
// PathFromUtf8, so that a name outside the ANSI code page is found on Windows too.

// A file the program will write: its folder must exist before any long job starts.
struct OutputPathValidator : CLI::Validator {
  OutputPathValidator() {
    name_ = "OUTPUT";
    func_ = [](const std::string& name) -> std::string {
      const std::filesystem::path path = PathFromUtf8(name);
      std::filesystem::path parent = path.parent_path();
      if (parent.empty()) parent = ".";
      std::error_code error;
      if (!std::filesystem::is_directory(parent, error)) return "folder does not exist: " + PathToUtf8(parent);
      if (std::filesystem::is_directory(path, error)) return "is a folder: " + name;
      return {};
    };
  }
};

// A file the program will read: CLI::ExistingFile's check and messages.
struct InputFileValidator : CLI::Validator {
  InputFileValidator() {
    name_ = "FILE";
    desc_function_ = [] { return std::string("FILE"); };
    func_ = [](const std::string& name) -> std::string {
      std::error_code error;
      const auto status = std::filesystem::status(PathFromUtf8(name), error);
      if (error || !std::filesystem::exists(status)) return "File does not exist: " + name;
      if (std::filesystem::is_directory(status)) return "File is actually a directory: " + name;
      return {};
    };
  }
};

// --adapter, --sim-int, --sim-ext, --sim-eeprom, --sim-save-dir, --sim-fault, --trace, --lang.
inline void AddAdapterOptions(CLI::App& app, AdapterOptions& options) {
  static const OutputPathValidator output;
  static const InputFileValidator existing;
  app.add_option("--adapter", options.adapter,
                 std::string("sim:PROFILE | libftdi[:SERIAL] | libftdi:VID:PID[:SERIAL] | d2xx[:LIBRARY] (default ") +
                     DefaultAdapterKind() +
                     "; libftdi: the USB device with the adapter's serial number, whatever its ids; libftdi is "
                     "Linux-only)");
  app.add_option("--sim-int", options.simInt, "internal flash image for the virtual ECU")->check(existing);
  app.add_option("--sim-ext", options.simExt,
                 "external flash image for the virtual ECU, as read-ext writes it for that ECU (under the stored "
                 "EDC16 option)")
      ->check(existing);
  app.add_option("--sim-eeprom", options.simEeprom, "serial EEPROM image for the virtual ECU")->check(existing);
  app.add_option("--sim-save-dir", options.simSaveDir, "write the virtual ECU's memories here at the end (int.mpc, ext.bin, eeprom.e2p, "
                 "in the views --sim-int, --sim-ext and --sim-eeprom take)");
  app.add_option("--sim-fault", options.simFault, "faults to inject into the simulator");
  app.add_option("--trace", options.trace, "write every D2XX call and its bytes to FILE")->check(output);
  app.add_option("--lang", options.language, "language number N (languages/LangN.ini)")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            std::size_t used = 0;
            long number = 0;
            try {
              number = std::stol(value, &used);
            } catch (const std::exception&) {
              used = 0;
            }
            if (used != value.size() || number < 1 || number > 9999)
              return "'" + value + "' is no language number: give 1, 2, ... (languages/LangN.ini)";
            return {};
          },
          "N"));
}

// A language asked for whose file is not in `languagesDir`: the line that says so; else empty.
inline std::string MissingLanguageFile(const AdapterOptions& options, const std::filesystem::path& languagesDir) {
  if (!options.language || *options.language == 1) return {};  // English needs no file
  const std::filesystem::path file = languagesDir / ("Lang" + std::to_string(*options.language) + ".ini");
  std::error_code error;
  if (std::filesystem::is_regular_file(file, error)) return {};
  return "--lang " + std::to_string(*options.language) + ": no language file " + PathToUtf8(file);
}

// The language asked for, else the window program's stored one (IdLanguage), else 1.
inline int LanguageOf(const AdapterOptions& options, SettingsStore& settings) {
  if (options.language) return *options.language;
  return static_cast<int>(settings.ReadDword("IdLanguage").value_or(1));
}

}  // namespace quorix
