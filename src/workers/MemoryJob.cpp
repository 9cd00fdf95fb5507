#include "workers/MemoryJob.h"

#include <memory>

#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/ThreadPriority.h"
#include "workers/FlashLayout.h"
#include "workers/TProgramExtFlash.h"
#include "workers/TProgramIntFlash.h"
#include "workers/TProgramSerial.h"
#include "workers/TSaveExtFlash.h"
#include "workers/TSaveIntFlash.h"
#include "workers/TSaveSerial.h"

namespace quorix {

namespace {

// The memory's size as a program image must have it; 0 when there is nothing to work with.
std::size_t ImageSizeOf(const TUsb2bdm& adapter, Memory memory) {
  switch (memory) {
    case Memory::External:
      return adapter.ExtFlash ? adapter.ExtFlash->Size : 0;
    case Memory::Internal:
      return adapter.Mcu ? InternalImageSize(*adapter.Mcu) : 0;
    case Memory::SerialEeprom:
      return adapter.SerialSize;
  }
  return 0;
}

using MakeWorker = std::unique_ptr<TWorker> (*)(TUsb2bdm&, std::vector<std::uint8_t>, const MemoryJobOptions&,
                                                std::stop_token);

template <class Worker>
std::unique_ptr<TWorker> Make(TUsb2bdm& adapter, std::vector<std::uint8_t> data, const MemoryJobOptions& options,
                              std::stop_token stop) {
  return std::make_unique<Worker>(adapter, std::move(data), options, std::move(stop));
}

// The job kinds: a new kind is a row here and its worker class.
struct JobKindRow {
  MemoryJobKind kind;
  // Without a model or a driver a worker would have nothing to work with: refused like an ECU
  // that is not ready.
  bool (*present)(const TUsb2bdm&);
  MakeWorker make;
};

bool HasMcu(const TUsb2bdm& adapter) { return adapter.Mcu != nullptr; }
bool HasExtFlash(const TUsb2bdm& adapter) { return adapter.ExtFlash != nullptr; }
bool Always(const TUsb2bdm&) { return true; }

constexpr JobKindRow kJobKinds[] = {
    {{Memory::External, Direction::Read}, HasExtFlash, Make<TSaveExtFlash>},
    {{Memory::External, Direction::Program}, HasExtFlash, Make<TProgramExtFlash>},
    {{Memory::Internal, Direction::Read}, HasMcu, Make<TSaveIntFlash>},
    {{Memory::Internal, Direction::Program}, HasMcu, Make<TProgramIntFlash>},
    {{Memory::SerialEeprom, Direction::Read}, Always, Make<TSaveSerial>},
    {{Memory::SerialEeprom, Direction::Program}, Always, Make<TProgramSerial>},
};

const JobKindRow* RowOf(MemoryJobKind kind) {
  for (const JobKindRow& row : kJobKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

}  // namespace

std::uint16_t RecordTypeOf(Memory memory) {
  switch (memory) {
    case Memory::External:
      return rtExternalFlash;
    case Memory::Internal:
      return rtInternalFlash;
    case Memory::SerialEeprom:
      return rtSerialEeprom;
  }
  return 0;
}

bool MemoryJobAccepted(const TUsb2bdm& adapter, MemoryJobKind kind, std::size_t imageSize) {
  const JobKindRow* row = RowOf(kind);
  if (row == nullptr || adapter.Busy.load() != 0 || !adapter.TargetReady || !row->present(adapter)) return false;
  return kind.direction == Direction::Read || imageSize == ImageSizeOf(adapter, kind.memory);
}

MemoryJobOutcome RunMemoryJob(TUsb2bdm& adapter, MemoryJobKind kind, std::vector<std::uint8_t> Data,
                              const MemoryJobOptions& options, std::stop_token stop) {
  if (!MemoryJobAccepted(adapter, kind, Data.size())) {
    MemoryJobOutcome refused;
    refused.status = JobStatus::Refused;
    return refused;
  }
  // Files hold the chip's own contents on EDC16 boards; the chip is programmed in the
  // microcontroller's view.
  if (kind.memory == Memory::External && kind.direction == Direction::Program &&
      adapter.Edc16TransformApplies(options.edc16View))
    Edc16Encode(Data);
  // A worker waits on USB most of the time; on a device that computes inside each call (the
  // simulator) it never waits, and a raised priority would only take the CPU from the window.
  // The job's thread is its own and ends with the job.
  if (!adapter.GetLink().d2xx.WorksOnCallerThread()) RaiseThisThreadPriority();
  const auto worker = RowOf(kind)->make(adapter, std::move(Data), options, std::move(stop));
  worker->KeepReplacedAs(RecordTypeOf(kind.memory));
  return worker->Run();
}

}  // namespace quorix
