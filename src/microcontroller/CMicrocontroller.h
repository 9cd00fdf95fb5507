#pragma once
// The MPC5xx microcontroller on the ECU's BDM port: which part it is, the geometry of its
// internal flash and configuration block (shadow row), and the register-level procedures that
// read, erase and program that flash. Each model identifies the part in its constructor; the
// identification sequence tries the models in order and keeps the first that recognises it.
// The base answers 0/false to every operation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "communication/CCommunication.h"
#include "communication/Mpc5xx.h"

namespace quorix {

class CMicrocontroller : public CCommunication {
public:
  CMicrocontroller(const AdapterLink& link, FtHandle handle) : CCommunication(link, handle) {}

  virtual std::uint32_t BlockSize(std::uint32_t /*index*/) { return 0; }
  virtual std::uint32_t BlockAddress(std::uint32_t /*index*/) { return 0; }
  virtual bool SetSiumcrMode(std::uint32_t /*value*/) { return false; }
  virtual bool CheckEpee() { return false; }
  virtual bool ReadChunk(std::uint32_t /*address*/, std::uint8_t* /*buffer4096*/) { return false; }
  virtual bool ReadConfigBlock(std::uint8_t* /*buffer4096*/) { return false; }
  virtual bool EraseBlock(std::uint32_t /*index*/) { return false; }
  virtual bool ProgramBlock(std::uint32_t /*index*/, const std::uint8_t* /*data*/) { return false; }
  virtual bool ProgramConfigBlock(const std::uint8_t* /*data*/) { return false; }
  // After a failed exchange (once the link is recovered): the flash module's high voltage waited
  // out, its sequence ended (SES, EHV, PE clear) and the normal array mapped, so the array reads
  // as it is and a program or erase starts from scratch. True on a part without flash.
  virtual bool RestoreFlashState() { return true; }

  bool IsMpc500 = false;
  bool Recognized = false;
  // The part, once Recognized: what the identification path and the tables key on.
  std::optional<McuPart> Part;
  std::string ProcessorFamily;
  std::string ModelName;  // for display

  std::uint32_t Immr = 0;
  std::uint32_t Pvr = 0;
  bool FlashSupported = false;
  bool EpeeHigh = false;
  std::uint32_t FlashSize = 0;
  std::uint32_t ConfigBlockSize = 0;
  std::uint32_t BlockCount = 0;
};

// Creates the models in the order of kMcuParts and returns the first that recognises the part,
// or the last one tried when none does.
std::unique_ptr<CMicrocontroller> ProbeMicrocontroller(const AdapterLink& link, FtHandle handle);

}  // namespace quorix
