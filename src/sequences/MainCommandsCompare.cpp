// Compare: an ECU file against the ECU, as Write ECU would take the file, with every memory read
// as Read ECU reads it and nothing erased or written.

#include "ecufile/EcuRecords.h"
#include "platform/Utf8Path.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"
#include "workers/FlashLayout.h"
#include "workers/MemoryJob.h"

namespace quorix {

CommandResult MainCommands::CompareEcu() {
  lastComparison_.reset();
  // The file Write ECU would be given, chosen, loaded and refused as Write ECU does it.
  std::filesystem::path path;
  std::vector<std::uint8_t> file;
  if (const auto ended = OpenEcuFileForTheEcu(path, file)) return EndJob(*ended);
  if (!CheckEcuFileRecords(path, file)) return EndJob(CommandResult::Refused);

  SetEcuBusy(true);
  StartJob([this, file = std::move(file), path](std::stop_token stop) {
    return CompareEcuJob(stop, file, path);
  });
  return CommandResult::Started;
}

bool MainCommands::CompareEcuJob(std::stop_token stop, const std::vector<std::uint8_t>& file,
                                 const std::filesystem::path& path) {
  jobs_.StopEarlierJob();
  // The memories Write ECU would program, in its order.
  CountMemories(false);
  EcuComparison comparison;
  comparison.file = path;
  bool success = true;
  for (const EcuMemory& memory : EcuMemories()) {
    std::vector<std::uint8_t> ecu;
    // A worker that failed said so itself; one that did not start, or read short, did not.
    success = ReadMemoryForEcuFile(stop, memory.type, memory.memory, ecu);
    if (!success) break;
    if (ecu.size() != memory.size) {
      usb_.Notify(kRunFailed);
      success = false;
      break;
    }
    std::vector<std::uint8_t> image;
    ReadImageSection(file, memory.type, image);
    const MemoryLayout layout =
        LayoutOfEcuMemory(memory.type, usb_.ExtFlash ? std::optional(usb_.ExtFlash->Kind) : std::nullopt,
                          usb_.Mcu ? usb_.Mcu->Part : std::nullopt, static_cast<std::uint32_t>(memory.size));
    comparison.memories.push_back(CompareEcuMemory(ecu, image, layout));
  }
  if (success) {
    for (const std::string& line : CompareReportLines(comparison, usb_.Text())) Log(line);
    PostToMain([this, comparison = std::move(comparison)]() mutable {
      lastComparison_ = std::move(comparison);
      host_.EcuCompared(*lastComparison_);
    });
  }
  EndEcuJob(success);
  return success;
}

}  // namespace quorix
