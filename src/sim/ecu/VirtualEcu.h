#pragma once
// A whole virtual ECU behind the BDM connector: the microcontroller, its board wiring (EPEE,
// serial EEPROM on the port pins), the external chips on its chip selects, and the memories'
// images. Built from an EcuDescription; the virtual adapter drives it through TargetConnector.
// One thread at a time (the adapter's); time comes only from the clock, which the ECU reads and
// never moves.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "sim/adapter/SimFaults.h"
#include "sim/adapter/TargetConnector.h"
#include "sim/chips/SpiEeprom25xx.h"
#include "sim/ecu/BoardLines.h"
#include "sim/ecu/EcuDescription.h"
#include "sim/ecu/VirtualMpc5xx.h"

namespace quorix::sim {

class VirtualEcu final : public TargetConnector, private McuBoard {
public:
  // The configuration area that follows the flash in an internal flash image: what a read of
  // 4096 bytes at address 0 shows while the shadow row is mapped (the row repeats through it).
  static constexpr std::uint32_t kConfigAreaBytes = 4096;

  VirtualEcu(Clock& clock, EcuDescription description);
  ~VirtualEcu() override;
  VirtualEcu(const VirtualEcu&) = delete;
  VirtualEcu& operator=(const VirtualEcu&) = delete;

  void SetSupply(bool on) override;
  void SetReset(bool asserted) override;
  void SetDsck(bool high) override { mcu_->SetDsck(high); }
  void SetDsdi(bool high) override { mcu_->SetDsdi(high); }
  std::uint8_t ShiftByte(std::uint8_t dsdi) override {
    mcu_->SetDsck(false);  // the SPI clocks DSCK and leaves it at its idle level, low
    return mcu_->ShiftByte(dsdi);
  }
  void ShiftFrame(const std::uint8_t dsdi[5], std::uint8_t dsdo[5]) override {
    mcu_->SetDsck(false);
    mcu_->ShiftFrame(dsdi, dsdo);
  }

  // Target faults: no-debug, erase-stuck, weak-bits, eeprom-protected (the rest belong to the
  // adapter and its link).
  void ApplyFaults(const SimFaults& faults);
  const EcuDescription& Description() const { return description_; }

  // Internal flash (empty on parts without one) and its configuration block (module 0's
  // shadow row), live: writes change the ECU.
  std::span<std::uint8_t> InternalFlash() { return mcu_->FlashArray(); }
  std::span<std::uint8_t> ShadowRow() { return mcu_->ShadowRow(0); }
  // Flash followed by the configuration area; empty on parts without flash.
  std::vector<std::uint8_t> InternalFlashImage();
  // Accepts the flash alone (the shadow row is kept) or the flash followed by the configuration
  // area (the shadow row is its first bytes). Anything else is refused and changes nothing.
  bool LoadInternalFlashImage(std::span<const std::uint8_t> image, std::string* error = nullptr);
  bool LoadInternalFlashFile(const std::filesystem::path& path, std::string* error = nullptr);
  FileResult SaveInternalFlashFile(const std::filesystem::path& path);

  // The serial EEPROM's array; empty without one.
  std::span<std::uint8_t> EepromContents();
  // Exactly the EEPROM's size; anything else is refused.
  bool LoadEepromImage(std::span<const std::uint8_t> image, std::string* error = nullptr);
  bool LoadEepromFile(const std::filesystem::path& path, std::string* error = nullptr);
  FileResult SaveEepromFile(const std::filesystem::path& path);

  VirtualMpc5xx& Mcu() { return *mcu_; }
  SpiEeprom25xx* Eeprom() { return eeprom_.get(); }
  bool Powered() const { return mcu_->Powered(); }
  bool InDebugMode() const { return mcu_->InDebugMode(); }

private:
  std::uint32_t InputLevels(PinPort port) override;
  void PinsChanged() override;
  bool EpeeLevel() override { return LineLevel(epeeLine_, *mcu_); }

  EcuDescription description_;
  BoardLine epeeLine_;
  BoardLine eepromSelect_;
  std::unique_ptr<SpiEeprom25xx> eeprom_;
  std::unique_ptr<VirtualMpc5xx> mcu_;
};

}  // namespace quorix::sim
