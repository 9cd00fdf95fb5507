#include "workers/StartOperations.h"

#include <memory>

#include "externalflash/Edc16Transform.h"
#include "workers/TProgramExtFlash.h"
#include "workers/TProgramIntFlash.h"
#include "workers/TProgramSerial.h"
#include "workers/TSaveExtFlash.h"
#include "workers/TSaveIntFlash.h"
#include "workers/TSaveSerial.h"

namespace quorix {

namespace {

template <class Worker>
bool Start(TUsb2bdm& adapter, std::unique_ptr<WorkerThread>& slot) {
  adapter.StartWorker(slot, std::make_unique<Worker>(adapter));
  return true;
}

}  // namespace

// Without a model or a driver a worker would have nothing to work with: refused like an ECU that
// is not ready.

bool StartSaveIntFlash(TUsb2bdm& adapter) {
  if (!adapter.CanStartWorker(adapter.SaveIntFlashWorker) || !adapter.Mcu) return false;
  return Start<TSaveIntFlash>(adapter, adapter.SaveIntFlashWorker);
}

bool StartProgramIntFlash(TUsb2bdm& adapter) {
  if (!adapter.CanStartWorker(adapter.ProgramIntFlashWorker) || !adapter.Mcu) return false;
  if (adapter.Data.size() != InternalImageSize(*adapter.Mcu)) return false;
  return Start<TProgramIntFlash>(adapter, adapter.ProgramIntFlashWorker);
}

bool StartSaveExtFlash(TUsb2bdm& adapter) {
  if (!adapter.CanStartWorker(adapter.SaveExtFlashWorker) || !adapter.ExtFlash) return false;
  return Start<TSaveExtFlash>(adapter, adapter.SaveExtFlashWorker);
}

bool StartProgramExtFlash(TUsb2bdm& adapter) {
  if (!adapter.CanStartWorker(adapter.ProgramExtFlashWorker) || !adapter.ExtFlash) return false;
  if (adapter.Data.size() != adapter.ExtFlash->Size) return false;
  // Files hold the chip's own contents on EDC16 boards; the chip is programmed in the
  // microcontroller's view.
  if (adapter.Edc16TransformApplies()) Edc16Encode(adapter.Data);
  return Start<TProgramExtFlash>(adapter, adapter.ProgramExtFlashWorker);
}

bool StartSaveSerial(TUsb2bdm& adapter) {
  if (!adapter.CanStartWorker(adapter.SaveSerialWorker)) return false;
  return Start<TSaveSerial>(adapter, adapter.SaveSerialWorker);
}

bool StartProgramSerial(TUsb2bdm& adapter) {
  if (!adapter.CanStartWorker(adapter.ProgramSerialWorker)) return false;
  if (adapter.Data.size() != adapter.SerialSize) return false;
  return Start<TProgramSerial>(adapter, adapter.ProgramSerialWorker);
}

}  // namespace quorix
