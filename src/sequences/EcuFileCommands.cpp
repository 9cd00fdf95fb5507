/*
 * Carries out the ECU-file dialogs' commands on one current file. LoadEcuFileInfo sets fileName_
 * and info_, and Export, Change File Data, the view switch and SaveData then work on them. Export,
 * UpdatedData and the information rewrite each read the file from disk again. ChangeEcuFileInfo
 * loads the file, rebuilds its information record from the form and writes the result under the
 * same name. UpdatedData keeps the form's view in savedView_ before changing it, and OriginalData
 * puts back whatever the last UpdatedData kept.
 */
#include "sequences/EcuFileCommands.h"

#include "ecufile/EcuRecords.h"
#include "platform/FileIo.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "sequences/FileExport.h"
#include "sequences/FileFlow.h"
#include "sequences/InputFiles.h"

namespace quorix {

namespace {

constexpr const char* kKtrFilter = "Quorix Files ( *.ktr ) |*.ktr";

}  // namespace

InfoChangeResult ChangeEcuFileInfo(const std::filesystem::path& file, const EcuDataForm& form, Clock& clock) {
  InfoChangeResult result;
  std::vector<std::uint8_t> bytes;
  // A file that does not load returns the default status Unreadable, with no error text.
  if (LoadInputFile(file, bytes) != InputStatus::Ok) return result;
  std::vector<std::uint8_t> changed;
  // When RewriteInfoRecord fails, nothing is written, so the file on disk stays exactly as it was.
  if (!RewriteInfoRecord(bytes, InfoChangeFromForm(form), clock, changed)) {
    result.status = InfoChangeStatus::NoInfo;
    return result;
  }
  const FileResult saved = SaveFileSafely(file, changed);
  result.status = saved.ok ? InfoChangeStatus::Saved : InfoChangeStatus::WriteFailed;
  // The system's reason is copied even when the save worked; callers read it only for WriteFailed.
  result.error = saved.error;
  return result;
}

EcuFileCommands::EcuFileCommands(MainCommands& commands, Prompts& prompts) : commands_(commands), prompts_(prompts) {}

void EcuFileCommands::Clear() {
  // Only the loaded file is forgotten: proposedName_ and savedView_ keep their values.
  info_ = {};
  fileName_.clear();
}

bool EcuFileCommands::LoadEcuFileInfo(std::filesystem::path file) {
  // By value: the caller may pass the current name, which Clear empties.
  Clear();
  // The name is set before the load is tried, so a file that fails to load still becomes the file
  // that SaveData and UpdatedData use.
  fileName_ = file;
  // The next export proposes the stem of the loaded file: "golf.ktr" proposes "golf".
  proposedName_ = PathToUtf8(file.stem());
  // Each failure is told with its reason, as quorix-cli info tells it.
  FileFlow flow(prompts_, texts());
  // This is optional so that the hourglass can be ended before any message; each path resets it
  // before telling anything.
  std::optional<BusyScope> busy(prompts_);
  std::vector<std::uint8_t> bytes;
  if (LoadInputFile(file, bytes) != InputStatus::Ok) {
    busy.reset();
    flow.Load(file, bytes);
    return false;
  }
  // The EDC16 option is read as it stands at load time; ImageEdc16Condition judges the stored
  // result again with the option as it stands when asked.
  info_ = quorix::LoadEcuFileInfo(bytes, commands_.State().Edc16Cript, texts());
  busy.reset();
  // A file that was read but has no valid information record gets its own message, built from the
  // bytes.
  if (!info_.loaded) flow.InfoNotValid(file, bytes);
  return info_.loaded;
}

bool EcuFileCommands::ImageEdc16Condition() const {
  return quorix::ImageEdc16Condition(info_.judged, commands_.State().Edc16Cript);
}

CommandResult EcuFileCommands::Export(std::uint16_t type) {
  struct Kind {
    std::uint16_t type;
    bool FileInfo::*enabled;
    const char* filter;
    const char* extension;
    FileKind folder;
  };
  static constexpr Kind kKinds[] = {
      {rtExternalFlash, &FileInfo::exportExternalFlash, "Flash Files ( *.bin ) |*.bin", "bin", FileKind::ExternalFlash},
      {rtInternalFlash, &FileInfo::exportInternalFlash, "Micro Files ( *.mpc ) |*.mpc", "mpc", FileKind::InternalFlash},
      {rtSerialEeprom, &FileInfo::exportSerialEeprom, "Serialprom Files ( *.e2p ) |*.e2p", "e2p",
       FileKind::SerialEeprom},
  };
  const Kind* kind = nullptr;
  // The type is looked up among the three kinds; a type that matches none leaves kind null, which
  // is refused just like a disabled export.
  for (const Kind& candidate : kKinds)
    if (candidate.type == type) kind = &candidate;
  if (kind == nullptr || !(info_.*kind->enabled)) {
    prompts_.ShowMessage(texts().GetText(strings::ButtonNotEnabled));
    return CommandResult::NotEnabled;
  }
  const auto path =
      commands_.Files().ChooseSaveFile(kind->filter, kind->extension, kind->folder, FileDirection::Read, proposedName_);
  // Cancelling the save dialog and refusing the replace question both end the export without a
  // message.
  if (!path || !commands_.Files().ConfirmReplace(*path)) return CommandResult::Cancelled;
  // Later exports propose the name of the file just chosen.
  proposedName_ = PathToUtf8(path->stem());

  // What is on disk now is exported, with the EDC16 option as it stands now; the hourglass while
  // it is read, converted and written, not over the message that follows.
  const bool decode = type == rtExternalFlash && ImageEdc16Condition();
  ExportResult result;
  {
    const BusyScope busy(prompts_);
    result = ExportImage(fileName_, type, decode, *path);
  }
  if (result.status == ExportStatus::Saved) {
    prompts_.ShowMessage(texts().GetText(strings::FileSaved));
    return CommandResult::Ok;
  }
  // Every status other than Saved is told by ShowExportFailure with the source, the type and the
  // destination.
  ShowExportFailure(result, fileName_, type, *path, prompts_, texts());
  return CommandResult::Failed;
}

CommandResult EcuFileCommands::ChangeFile() {
  const auto path = commands_.Files().ChooseOpenFile(kKtrFilter, FileKind::EcuFile, FileDirection::Read, "ktr");
  if (!path) return CommandResult::Cancelled;
  // The chosen file is loaded; a load that fails has already told why, so this only reports
  // Refused.
  return LoadEcuFileInfo(*path) ? CommandResult::Ok : CommandResult::Refused;
}

CommandResult EcuFileCommands::Drop(const std::vector<std::filesystem::path>& files) {
  // An empty drop does nothing. More than one file is refused before any of them is looked at.
  if (files.empty()) return CommandResult::Ignored;
  if (files.size() > 1) {
    prompts_.ShowMessage(texts().GetText(strings::OneFileAtATime));
    return CommandResult::Refused;
  }
  const std::filesystem::path& file = files.front();
  // The name is compared in upper case, so "golf.Ktr" passes as "GOLF.KTR". A name shorter than
  // four characters cannot end with ".KTR".
  const std::string name = UpperAscii(PathToUtf8(file.filename()));
  std::error_code error;
  // A folder named like an ECU file is no ECU file either.
  if (!std::filesystem::is_regular_file(file, error) || name.size() < 4 || name.substr(name.size() - 4) != ".KTR") {
    // A readable path still needs a reason: when ReadProblem gives none, the generic "not an ECU
    // file" text is shown.
    std::string reason = ReadProblem(file, kMaxInputFileBytes);
    if (reason.empty()) reason = texts().GetText(strings::NotAnEcuFile);
    prompts_.ShowFileError(texts().GetErrorText(errors::FileNotValid), FileDetail(file, reason));
    return CommandResult::Refused;
  }
  return LoadEcuFileInfo(file) ? CommandResult::Ok : CommandResult::Refused;
}

std::optional<EcuDataForm> EcuFileCommands::ChangeFileDataForm(bool modifiedBefore) {
  // Without a loaded information record there is no form to fill, so the button is told as not
  // enabled.
  if (!info_.loaded) {
    prompts_.ShowMessage(texts().GetText(strings::ButtonNotEnabled));
    return std::nullopt;
  }
  return FormFromFileInfo(info_.fields, modifiedBefore, texts());
}

bool EcuFileCommands::GetInfoFrom(EcuDataForm& form) {
  const auto path = commands_.Files().ChooseOpenFile(kKtrFilter, FileKind::EcuFile, FileDirection::Write);
  if (!path) return false;
  std::vector<std::uint8_t> bytes;
  // A file without a readable information record changes nothing, silently.
  if (LoadInputFile(*path, bytes) != InputStatus::Ok) return false;
  return TakeInfoFromFile(form, bytes);
}

void EcuFileCommands::UpdatedData(EcuDataForm& form) {
  // The current view is kept before the load is tried, so even when the load fails, OriginalData
  // restores this form's values.
  savedView_ = SaveDataView(form);
  std::vector<std::uint8_t> bytes;
  if (LoadInputFile(fileName_, bytes) != InputStatus::Ok) {
    FileFlow(prompts_, texts()).Load(fileName_, bytes);
    return;
  }
  // The hourglass covers only the work on the images, not the failure message above.
  const BusyScope busy(prompts_);
  ApplyUpdatedData(form, bytes, texts());
}

void EcuFileCommands::OriginalData(EcuDataForm& form) const { RestoreDataView(form, savedView_); }

CommandResult EcuFileCommands::SaveData(const EcuDataForm& form) {
  InfoChangeResult result;
  {
    const BusyScope busy(prompts_);
    // The clock comes from the USB side and is passed on to the rewrite of the information record.
    result = ChangeEcuFileInfo(fileName_, form, commands_.Usb().GetClock());
  }
  FileFlow flow(prompts_, texts());
  switch (result.status) {
    case InfoChangeStatus::Saved:
      // The file is loaded again so that Info() shows the record just written; the result is Ok
      // whatever this reload reports.
      LoadEcuFileInfo(fileName_);
      return CommandResult::Ok;
    case InfoChangeStatus::NoInfo:
      return CommandResult::Refused;  // the file stays as it was, without a word
    case InfoChangeStatus::Unreadable: {
      // Read a moment ago: what changed since is told by a fresh load.
      std::vector<std::uint8_t> bytes;
      // The fresh load tells any reason of its own; when the file now loads, only the generic file
      // error is shown.
      if (flow.Load(fileName_, bytes)) prompts_.ShowMessage(texts().GetErrorText(errors::File));
      return CommandResult::Failed;
    }
    case InfoChangeStatus::WriteFailed:
      break;
  }
  // WriteFailed leaves the switch to reach this point; an empty system reason is replaced by a
  // fixed text.
  flow.WriteFailed(fileName_, result.error.empty() ? "cannot be written" : result.error);
  return CommandResult::Failed;
}

}  // namespace quorix
