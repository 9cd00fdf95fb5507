#pragma once
// One memory job: a read or a program of one memory, called with its inputs and returning its
// outcome. The commands (Read ECU, Write ECU, the six single-memory commands) run it on their job
// thread with the job's stop token; the worker it runs keeps its steps, texts and bytes on the
// wire, and neither reads nor leaves anything in the adapter driver but the target's facts.

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "usb2bdm/JobOutcome.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

class BackupJournal;

enum class Memory { External, Internal, SerialEeprom };
enum class Direction { Read, Program };

struct MemoryJobKind {
  Memory memory;
  Direction direction;
  bool operator==(const MemoryJobKind&) const = default;
};

struct MemoryJobOptions {
  // External flash on EDC16 wiring: the file's image is the chip's own contents (the EDC16 view),
  // decoded after a read and encoded before a program. Off: the microcontroller's view as it is.
  bool edc16View = false;
  // Internal flash program: every block erased first.
  bool bulkErase = false;
  // Read: the image is also saved to FileName ("Saving: ..."); a step of Read ECU saves none.
  bool SaveToOwnFile = false;
  std::string FileName;
  // Program: where what the job replaces is kept before it is erased (each sector or block that
  // differs, read to its end; the configuration block; the whole serial EEPROM before its first
  // page), and what tested equal to the image. A keep that fails ends the job before that erase
  // ("File path error"). Null: nothing kept.
  BackupJournal* journal = nullptr;
};

// The record type (ecufile/EcuRecords.h) that holds `memory` in ECU files and backup journals.
std::uint16_t RecordTypeOf(Memory memory);

struct MemoryJobOutcome : JobOutcome {
  // Ok: the image read, or the image programmed in the microcontroller's view. Empty otherwise.
  std::vector<std::uint8_t> Data;
};

// False when the job would be refused without a step: a job under way (Busy), a target that is
// not ready, no model or driver for the memory, or a program image of another size than the
// memory's (`imageSize`; not looked at for a read).
bool MemoryJobAccepted(const TUsb2bdm& adapter, MemoryJobKind kind, std::size_t imageSize);

// Runs the job on the calling thread: Refused (nothing reported) when MemoryJobAccepted says so,
// else the worker's whole run. `Data`: the image to program (ignored for a read). A stop request
// through `stop` ends it at the next block or byte ("Terminated by user"), Stopped.
MemoryJobOutcome RunMemoryJob(TUsb2bdm& adapter, MemoryJobKind kind, std::vector<std::uint8_t> Data,
                              const MemoryJobOptions& options, std::stop_token stop);

}  // namespace quorix
