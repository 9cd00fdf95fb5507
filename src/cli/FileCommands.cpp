#include "cli/FileCommands.h"

#include <iomanip>
#include <iostream>
#include <memory>

#include "cli/ConsoleUi.h"
#include "cli/ProgramSettings.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "identification/EcuInfoReport.h"
#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "languages/Texts.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "sequences/EcuDataForm.h"
#include "sequences/EcuFileCommands.h"
#include "sequences/FileDiff.h"
#include "sequences/FileExport.h"
#include "sequences/FileFlow.h"
#include "sequences/FileInfoReport.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"
#include "sim/boards/ProfileFacts.h"

namespace quorix::cli {

namespace {

// Settings and texts for a command without an adapter; the file steps are the shared ones.
struct FileContext {
  explicit FileContext(const GlobalOptions& options, const ProgramPlace& place)
      : settings(OpenProgramSettings()),
        texts(place.languages, LanguageOf(options, *settings)),
        ui(options, std::cout, std::cerr),
        flow(ui, texts) {}

  bool Edc16Encryption() { return StoredEdc16Cript(*settings); }
  bool Load(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) { return flow.Load(path, bytes); }
  bool LoadInfo(const std::filesystem::path& path, FileInfo& info) {
    return flow.LoadInfo(path, Edc16Encryption(), info);
  }
  bool PrepareOutput(const std::filesystem::path& path) { return flow.PrepareOutput(path); }

  std::unique_ptr<SettingsStore> settings;
  Texts texts;
  ConsoleUi ui;
  FileFlow flow;
};

}  // namespace

int RunInfo(const GlobalOptions& options, const std::filesystem::path& file, const ProgramPlace& place) {
  FileContext context(options, place);
  FileInfo info;
  if (!context.LoadInfo(file, info)) return kExitFailed;
  for (const std::string& line : info.lines) std::cout << line << '\n';
  // The report names each damaged record; the file is not sound.
  return info.damaged ? kExitFailed : kExitOk;
}

int RunExport(const GlobalOptions& options, const std::filesystem::path& file, const ImagePaths& outputs,
              const ProgramPlace& place) {
  FileContext context(options, place);
  FileInfo info;
  if (!context.LoadInfo(file, info)) return kExitFailed;
  struct Export {
    std::uint16_t type;
    bool present;
    std::string label;
    std::string path;
    const char* extension;
  };
  const Texts& texts = context.texts;
  Export exports[] = {
      {rtExternalFlash, info.exportExternalFlash, texts.GetText(strings::ExternalFlash), outputs.ext, ".bin"},
      {rtInternalFlash, info.exportInternalFlash, texts.GetText(strings::InternalFlash), outputs.intFlash, ".mpc"},
      {rtSerialEeprom, info.exportSerialEeprom, "Serial EEPROM", outputs.eeprom, ".e2p"},
  };
  // Without a choice every image the file holds goes beside it, named after it.
  const bool chosen = !outputs.ext.empty() || !outputs.intFlash.empty() || !outputs.eeprom.empty();
  if (!chosen)
    for (Export& item : exports)
      if (item.present) item.path = PathToUtf8(file.parent_path() / file.stem()) + item.extension;

  int status = kExitOk;
  const bool decode = ImageEdc16Condition(info.judged, context.Edc16Encryption());
  for (const Export& item : exports) {
    if (item.path.empty()) continue;
    if (!item.present) {
      context.ui.Message(item.label + ": " + texts.GetText(strings::NotPresent));
      status = kExitFailed;
      continue;
    }
    if (!context.PrepareOutput(PathFromUtf8(item.path))) {
      status = kExitFailed;
      continue;
    }
    const ExportResult result =
        ExportImage(file, item.type, decode && item.type == rtExternalFlash, PathFromUtf8(item.path));
    if (result.status == ExportStatus::Saved) {
      std::cout << item.path << '\n';
      context.ui.Message(texts.GetText(strings::FileSaved));
    } else {
      ShowExportFailure(result, file, item.type, PathFromUtf8(item.path), context.ui, texts);
      status = kExitFailed;
    }
  }
  return status;
}

int RunChangeInfo(const GlobalOptions& options, const std::filesystem::path& file, const InfoEdits& edits,
                  const ProgramPlace& place) {
  FileContext context(options, place);
  const Texts& texts = context.texts;
  std::vector<std::uint8_t> bytes;
  if (!context.Load(file, bytes)) return kExitFailed;
  InfoFields fields;
  if (!ReadInfoFields(bytes, fields)) {
    context.flow.InfoNotValid(file, bytes);
    return kExitFailed;
  }
  // The Save ECU Data dialog of Change File Data, typed into as a user would: a field read from
  // the ECU is read-only there, so asking to change it refuses the whole change; so does a value
  // that would pass for one read from the ECU.
  EcuDataForm form = FormFromFileInfo(fields, false, texts);
  for (const auto& [field, value] : edits.values) {
    const TypingResult typed = TypeIntoField(form, field, value);
    if (typed == TypingResult::Typed) continue;
    context.ui.Message(InfoFieldLabel(field, texts) + ": " +
                       texts.GetText(typed == TypingResult::ReadOnly ? strings::ReadFromEcu : strings::EcuMarkTyped));
    return kExitFailed;
  }
  if (edits.modified) form.modified = *edits.modified;

  RealClock clock;
  const InfoChangeResult result = ChangeEcuFileInfo(file, form, clock);
  switch (result.status) {
    case InfoChangeStatus::Saved: break;
    case InfoChangeStatus::NoInfo:
      context.ui.ShowFileError(texts.GetErrorText(errors::FileNotValid),
                               FileDetail(file, texts.GetText(strings::InfoRecordMissing)));
      return kExitFailed;
    case InfoChangeStatus::Unreadable:
      // Read a moment ago: what changed since is told by a fresh load.
      if (context.Load(file, bytes)) context.ui.Message(texts.GetErrorText(errors::File));
      return kExitFailed;
    case InfoChangeStatus::WriteFailed:
      context.flow.WriteFailed(file, result.error.empty() ? "cannot be written" : result.error);
      return kExitFailed;
  }
  // The report of the file as it is now, as info prints it.
  FileInfo info;
  if (!context.LoadInfo(file, info)) return kExitFailed;
  for (const std::string& line : info.lines) std::cout << line << '\n';
  return kExitOk;
}

int RunIdentifyImages(const GlobalOptions& options, const ImagePaths& inputs, const ProgramPlace& place) {
  FileContext context(options, place);
  std::vector<std::uint8_t> ext, intFlash, eeprom;
  if ((!inputs.ext.empty() && !context.Load(PathFromUtf8(inputs.ext), ext)) ||
      (!inputs.intFlash.empty() && !context.Load(PathFromUtf8(inputs.intFlash), intFlash)) ||
      (!inputs.eeprom.empty() && !context.Load(PathFromUtf8(inputs.eeprom), eeprom)))
    return kExitFailed;
  const ImageIdentification judged = IdentifyImages(ext, intFlash, eeprom);
  std::cout << context.texts.GetText(strings::EcuRecognizedAs) << ":   " << FamilyName(judged.family) << '\n';
  const EcuInfoResult found = ExtractImageEcuInfo(judged.family, ext, intFlash, eeprom);
  const std::vector<std::string> lines = EcuInfoReportLines(found, context.texts);
  // The first line is the report's title; the values follow.
  for (std::size_t i = 1; i < lines.size(); ++i) std::cout << lines[i] << '\n';
  return judged.family != 0 ? kExitOk : kExitFailed;
}

int RunEdc16(const GlobalOptions& options, bool encode, const std::filesystem::path& in,
             const std::filesystem::path& out, const ProgramPlace& place) {
  FileContext context(options, place);
  std::vector<std::uint8_t> image;
  if (!context.Load(in, image)) return kExitFailed;
  // Nothing to convert is no conversion done.
  if (image.empty()) {
    context.ui.ShowFileError(context.texts.GetErrorText(errors::FileSize),
                             FileDetail(in, context.texts.GetText(strings::EmptyFile)));
    return kExitFailed;
  }
  if (!context.PrepareOutput(out)) return kExitFailed;
  if (encode)
    Edc16Encode(image);
  else
    Edc16Decode(image);
  const FileResult saved = SaveFileSafely(out, image);
  if (!saved.ok) {
    context.flow.WriteFailed(out, saved.error);
    return kExitFailed;
  }
  return kExitOk;
}

int RunDiff(const GlobalOptions& options, const std::filesystem::path& a, const std::filesystem::path& b,
            const DiffChoice& choice, const ProgramPlace& place) {
  FileContext context(options, place);
  DiffInput first, second;
  // A file that cannot be compared is trouble, as cmp has it: status 2.
  if (!LoadDiffInput(a, context.ui, context.texts, first) || !LoadDiffInput(b, context.ui, context.texts, second))
    return kExitUsage;
  const FileDiff diff = DiffEcuFiles(first.Side(), second.Side(), choice);
  for (const std::string& line : DiffReportLines(diff, first, second, context.texts)) std::cout << line << '\n';
  return diff.Differs() ? kExitFailed : kExitOk;
}

int RunSimProfiles() {
  const std::vector<sim::ProfileSummary> profiles = sim::ProfileNames();
  std::size_t width = 0;
  for (const auto& profile : profiles) width = std::max(width, profile.name.size());
  for (const auto& profile : profiles)
    std::cout << std::left << std::setw(static_cast<int>(width + 2)) << profile.name << profile.description << '\n';
  return kExitOk;
}

}  // namespace quorix::cli
