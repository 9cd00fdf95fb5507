// quorix-cli: the main window's jobs from the command line, for scripting, CI and a first try
// on a virtual ECU.

#include <CLI/CLI.hpp>
#include <clocale>
#include <iostream>
#include <system_error>

#include "cli/CliOptions.h"
#include "cli/DeviceCommands.h"
#include "cli/FileCommands.h"
#include "cli/ProgramSettings.h"
#include "ecufile/InfoText.h"
#include "platform/FileIo.h"
#include "platform/Console.h"
#include "platform/Interrupts.h"
#include "platform/ProgramStart.h"
#include "platform/Utf8Path.h"

namespace {

using namespace quorix;
using namespace quorix::cli;

struct NamedFile {
  std::string name;  // how the command line gave it: "--trace", "OUT", ...
  std::filesystem::path path;
};

// No command writes over one of its own inputs, nor two of its outputs over each other: the
// line naming both, or empty.
std::string SharedFile(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
  const auto shown = [](const NamedFile& file) { return file.name + " " + PathToUtf8(file.path); };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const NamedFile& input : inputs)
      if (quorix::SameFile(outputs[i].path, input.path))
        return shown(outputs[i]) + " would write over the input " + shown(input);
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (quorix::SameFile(outputs[i].path, outputs[j].path))
        return shown(outputs[i]) + " and " + shown(outputs[j]) + " are the same file";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");
  // A reader that goes away (| head, | grep -m1) must not kill a job half-way through erasing or
  // programming a sector: the job runs to its end and its status still tells the outcome.
  IgnoreBrokenPipes();
  const ConsoleSession console;
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  const ProgramPlace place = FindProgramPlace(argv[0]);
  const OutputPathValidator output;
  const InputFileValidator existing;

  CLI::App app{"quorix-cli: read and write MPC5xx ECU memories through the USB-to-BDM adapter or a virtual ECU"};
  app.require_subcommand(1);
  app.fallthrough();
  GlobalOptions global;
  AddAdapterOptions(app, global);
  app.add_flag("--yes", global.yes, "answer Yes to every question");
  app.add_flag("--no-backup", global.noBackup,
               "writes keep no copy of the data they replace (this run only; the Options page's setting stays)");
  app.add_option("--family", global.family, "family number to assume for an unknown ECU")
      ->check(CLI::Range(1, 255));

  DeviceRequest device;
  std::string deviceFile, file;
  ImagePaths images;
  std::string direction;
  std::string edcIn, edcOut;

  app.add_subcommand("sim-profiles", "list the virtual ECU profiles");
  app.add_subcommand("identify", "ON: power, identify, information lines, then OFF");
  auto* readEcu = app.add_subcommand("read-ecu", "read every memory into an ECU file");
  readEcu->add_option("OUT", deviceFile, "the .ktr file to write")->required()->check(output);
  readEcu->add_option("--brand", device.ecuData.brand);
  readEcu->add_option("--model", device.ecuData.model);
  readEcu->add_option("--version", device.ecuData.version);
  readEcu->add_option("--plate", device.ecuData.plate);
  readEcu->add_option("--name", device.ecuData.name);
  readEcu->add_option("--surname", device.ecuData.surname);
  readEcu->add_option("--notes", device.ecuData.notes);
  readEcu->add_flag("--modified", device.ecuData.modified);
  auto* writeEcu = app.add_subcommand("write-ecu", "program every memory from an ECU file");
  writeEcu->add_option("IN", deviceFile, "the .ktr file")->required()->check(existing);
  auto* compare = app.add_subcommand(
      "compare", "what write-ecu would rewrite: the ECU read and compared with the file, nothing written; exit 0 "
                 "equal, 1 different (or the job failed), 2 a file it refuses");
  compare->add_option("FILE", deviceFile, "the .ktr file")->required()->check(existing);
  auto* restore = app.add_subcommand(
      "restore", "write back what a backup holds (a write's .journal, or a backup .ktr, complete or incomplete): "
                 "only its ranges are rewritten, the rest of the ECU stays as it is");
  restore->add_option("JOURNAL-OR-BACKUP", deviceFile, "the .journal or .ktr file")->required()->check(existing);

  struct Single {
    const char* name;
    const char* help;
    DeviceJob job;
    bool write;
  };
  const Single singles[] = {
      {"read-ext", "read the external flash into a raw image", DeviceJob::ReadExt, false},
      {"read-int", "read the internal flash into a raw image", DeviceJob::ReadInt, false},
      {"read-eeprom", "read the serial EEPROM into a raw image", DeviceJob::ReadEeprom, false},
      {"write-ext", "program the external flash from a raw image or .ktr", DeviceJob::WriteExt, true},
      {"write-int", "program the internal flash from a raw image or .ktr", DeviceJob::WriteInt, true},
      {"write-eeprom", "program the serial EEPROM from a raw image or .ktr", DeviceJob::WriteEeprom, true},
  };
  std::vector<std::pair<CLI::App*, DeviceJob>> singleCommands;
  for (const Single& single : singles) {
    auto* command = app.add_subcommand(single.name, single.help);
    auto* option = command->add_option(single.write ? "IN" : "OUT", deviceFile)->required();
    if (single.write)
      option->check(existing);
    else
      option->check(output);
    singleCommands.emplace_back(command, single.job);
  }

  auto* info = app.add_subcommand("info", "print the file information report of an ECU file");
  info->add_option("FILE", file)->required()->check(existing);
  auto* exportCommand = app.add_subcommand("export", "write the images of an ECU file as raw images");
  exportCommand->add_option("FILE", file)->required()->check(existing);
  exportCommand->add_option("--ext", images.ext, "external flash image to write")->check(output);
  exportCommand->add_option("--int", images.intFlash, "internal flash image to write")->check(output);
  exportCommand->add_option("--eeprom", images.eeprom, "serial EEPROM image to write")->check(output);
  auto* changeInfo = app.add_subcommand(
      "change-info", "rewrite the information record of an ECU file (the fields read from the ECU stay as they are)");
  changeInfo->add_option("FILE", file)->required()->check(existing);
  InfoEdits edits;
  struct EditOption {
    const char* name;
    std::size_t field;
  };
  namespace field = quorix::info;
  const EditOption editOptions[] = {
      {"--brand", field::Brand},          {"--model", field::Model},
      {"--version", field::Version},      {"--plate", field::LicensePlate},
      {"--chassis", field::ChassisNumber}, {"--system", field::SystemType},
      {"--engine", field::EngineType},    {"--hw", field::EcuHw},
      {"--sw", field::EcuSw},             {"--upg-sw", field::EcuUpgSw},
      {"--spare-part", field::SparePart}, {"--name", field::CustomerName},
      {"--surname", field::CustomerSurname}, {"--notes", field::Notes},
  };
  for (const EditOption& edit : editOptions)
    changeInfo->add_option_function<std::string>(
        edit.name, [&edits, field = edit.field](const std::string& value) { edits.values.emplace_back(field, value); });
  auto* modifiedFlag = changeInfo->add_flag_callback("--modified", [&edits] { edits.modified = true; },
                                                     "tick \"Modified ECU File\"");
  changeInfo->add_flag_callback("--original", [&edits] { edits.modified = false; }, "untick \"Modified ECU File\"")
      ->excludes(modifiedFlag);
  auto* diff = app.add_subcommand("diff", "what differs between two ECU files: exit 0 equal, 1 different, 2 trouble");
  std::string diffA, diffB;
  DiffChoice diffChoice;
  bool diffExt = false, diffInt = false, diffEeprom = false;
  diff->add_option("A", diffA, "the first .ktr file")->required()->check(existing);
  diff->add_option("B", diffB, "the second .ktr file")->required()->check(existing);
  diff->add_flag("--ext", diffExt, "compare the external flash (with --int, --eeprom: only those, no information fields)");
  diff->add_flag("--int", diffInt, "compare the internal flash");
  diff->add_flag("--eeprom", diffEeprom, "compare the serial EEPROM");
  auto* identifyImages = app.add_subcommand("identify-images", "family and ECU information of raw images");
  identifyImages->add_option("--ext", images.ext)->check(existing);
  identifyImages->add_option("--int", images.intFlash)->check(existing);
  identifyImages->add_option("--eeprom", images.eeprom)->check(existing);
  auto* edc16 = app.add_subcommand("edc16", "convert an Am29BL802C image between the EDC16 and microcontroller views");
  edc16->add_option("DIRECTION", direction, "encode | decode")->required()->check(CLI::IsMember({"encode", "decode"}));
  edc16->add_option("IN", edcIn)->required()->check(existing);
  edc16->add_option("OUT", edcOut)->required()->check(output);

  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
    if (identifyImages->parsed() && images.ext.empty() && images.intFlash.empty() && images.eeprom.empty())
      throw CLI::ValidationError("identify-images", "give at least one of --ext, --int, --eeprom");
    const std::string language = quorix::MissingLanguageFile(global, place.languages);
    if (!language.empty()) throw CLI::ValidationError(language);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "quorix-cli: " << e.what() << " (see quorix-cli --help)\n";
    return kExitUsage;
  }

  {
    std::vector<NamedFile> inputs, outputs;
    // Every name here is UTF-8 from the command line.
    const auto add = [](std::vector<NamedFile>& list, const std::string& name, const std::string& utf8) {
      if (!utf8.empty()) list.push_back({name, PathFromUtf8(utf8)});
    };
    add(inputs, "--sim-int", global.simInt);
    add(inputs, "--sim-ext", global.simExt);
    add(inputs, "--sim-eeprom", global.simEeprom);
    add(outputs, "--trace", global.trace);
    if (!global.simSaveDir.empty())
      for (const char* name : {"int.mpc", "ext.bin", "eeprom.e2p"})
        add(outputs, "--sim-save-dir", PathToUtf8(PathFromUtf8(global.simSaveDir) / name));
    if (readEcu->parsed()) add(outputs, "OUT", deviceFile);
    if (writeEcu->parsed()) add(inputs, "IN", deviceFile);
    if (compare->parsed()) add(inputs, "FILE", deviceFile);
    if (restore->parsed()) add(inputs, "JOURNAL-OR-BACKUP", deviceFile);
    for (const auto& [command, job] : singleCommands)
      if (command->parsed()) add(job == DeviceJob::ReadExt || job == DeviceJob::ReadInt || job == DeviceJob::ReadEeprom
                                     ? outputs
                                     : inputs,
                                 command->get_name(), deviceFile);
    if (exportCommand->parsed()) {
      add(inputs, "FILE", file);
      add(outputs, "--ext", images.ext);
      add(outputs, "--int", images.intFlash);
      add(outputs, "--eeprom", images.eeprom);
      // Without a choice the images go beside the file, named after it.
      if (images.ext.empty() && images.intFlash.empty() && images.eeprom.empty())
        for (const char* extension : {".bin", ".mpc", ".e2p"})
          add(outputs, "export", PathToUtf8(PathFromUtf8(file).parent_path() / PathFromUtf8(file).stem()) + extension);
    }
    if (edc16->parsed()) {
      add(inputs, "IN", edcIn);
      add(outputs, "OUT", edcOut);
    }
    const std::string shared = SharedFile(inputs, outputs);
    if (!shared.empty()) {
      std::cerr << "quorix-cli: " << shared << " (see quorix-cli --help)\n";
      return kExitUsage;
    }
  }

  if (app.got_subcommand("sim-profiles")) return RunSimProfiles();
  // Before anything reads them: a settings file that is a pipe would hang here.
  if (const std::string problem = SettingsProblem(); !problem.empty()) {
    std::cerr << "quorix-cli: " << problem << '\n';
    return kExitUsage;
  }
  if (info->parsed()) return RunInfo(global, PathFromUtf8(file), place);
  if (exportCommand->parsed()) return RunExport(global, PathFromUtf8(file), images, place);
  if (changeInfo->parsed()) return RunChangeInfo(global, PathFromUtf8(file), edits, place);
  if (diff->parsed()) {
    // Memories named one by one limit the comparison to them.
    if (diffExt || diffInt || diffEeprom) diffChoice = {diffExt, diffInt, diffEeprom, false};
    return RunDiff(global, PathFromUtf8(diffA), PathFromUtf8(diffB), diffChoice, place);
  }
  if (std::string why; !SettingsChoiceUsable(why)) {
    std::cerr << "quorix-cli: " << why << '\n';
    return kExitUsage;
  }
  if (identifyImages->parsed()) return RunIdentifyImages(global, images, place);
  if (edc16->parsed()) return RunEdc16(global, direction == "encode", PathFromUtf8(edcIn), PathFromUtf8(edcOut), place);

  device.file = PathFromUtf8(deviceFile);

  if (app.got_subcommand("identify")) device.job = DeviceJob::Identify;
  if (readEcu->parsed()) device.job = DeviceJob::ReadEcu;
  if (writeEcu->parsed()) device.job = DeviceJob::WriteEcu;
  if (compare->parsed()) device.job = DeviceJob::Compare;
  if (restore->parsed()) device.job = DeviceJob::Restore;
  for (const auto& [command, job] : singleCommands)
    if (command->parsed()) device.job = job;
  return RunDeviceCommand(global, device, place);
}
