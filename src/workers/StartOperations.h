#pragma once
// The adapter driver's start operations, one per worker. Each refuses (false, nothing started)
// when a worker runs (Busy), when its slot already holds a worker, when the target is not ready,
// or when its own condition fails (the program starts check the length of Data; the external
// flash program start also converts Data to the microcontroller's view under the EDC16
// condition). Otherwise the worker is created, stored in its slot and started; the caller waits
// for WorkerDone and judges the outcome by Data (empty = failed). Started outside Read ECU and
// Write ECU, the worker is a job of its own and ends it (AdapterCallbacks::JobEnded) when it ends.

#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

bool StartSaveIntFlash(TUsb2bdm& adapter);
bool StartProgramIntFlash(TUsb2bdm& adapter);
bool StartSaveExtFlash(TUsb2bdm& adapter);
bool StartProgramExtFlash(TUsb2bdm& adapter);
bool StartSaveSerial(TUsb2bdm& adapter);
bool StartProgramSerial(TUsb2bdm& adapter);

}  // namespace quorix
