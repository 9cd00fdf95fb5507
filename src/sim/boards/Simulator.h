#pragma once
// One simulator run: the virtual clock, the USB link, a virtual ECU built from a profile, the
// virtual adapter in front of it and the D2XX device the host opens. The host code is given
// Device() and HostClock(); the ECU runs on the link's target clock.
//
//   std::string error;
//   auto sim = Simulator::Create("family-3", {}, &error);   // null and a message on failure
//   TUsb2bdm usb(sim->Device(), sim->HostClock(), texts);
//   ...
//   sim->SaveMemories(dir);
//
// Image files replace the profile's memories, each in the form the program's own reads write it
// for this ECU, so the program's files and the virtual ECU's are interchangeable: the internal
// flash as an internal flash image (the flash alone, or followed by the 4096-byte configuration
// area), the serial EEPROM byte for byte, and the external flash as read-ext writes it under the
// program's EDC16 option. That is the microcontroller's view of the chip (what block reads
// through the board's data lines give), except for a 16-bit chip on EDC16 data lines while the
// option is on: then the chip's own words, low byte first (FlashChip's layout), as an image taken
// from the chip itself holds them. The board's wiring does the conversion, as the copper does.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/D2xxApi.h"
#include "platform/FileIo.h"
#include "sim/adapter/LinkModel.h"
#include "sim/adapter/SimD2xx.h"
#include "sim/adapter/VirtualAdapter.h"
#include "sim/boards/ProfileFacts.h"
#include "sim/chips/FlashBusWiring.h"
#include "sim/chips/FlashChip.h"
#include "sim/ecu/VirtualEcu.h"

namespace quorix::sim {

struct SimulatorOptions {
  std::filesystem::path internalImage{};  // empty: keep the profile's contents
  std::filesystem::path externalImage{};
  std::filesystem::path eepromImage{};
  std::string faults{};  // the --sim-fault text (SimFaults.h); empty: none
  // The program's EDC16 option (on unless the user turned it off): which view external flash
  // images are in, above.
  bool edc16Files = true;
  // Wall-clock time at the start of the run (dates written into files); empty: the virtual
  // clock's fixed start, so tests see the same dates every time.
  std::optional<std::chrono::system_clock::time_point> startTime{};
};

class Simulator {
public:
  static constexpr const char* kInternalFileName = "int.mpc";
  static constexpr const char* kExternalFileName = "ext.bin";
  static constexpr const char* kEepromFileName = "eeprom.e2p";

  // Null, with the reason in `error`, for an unknown profile, a malformed fault text or an image
  // that cannot be read, has the wrong size or has no memory to go into.
  static std::unique_ptr<Simulator> Create(std::string_view profile, const SimulatorOptions& options = {},
                                           std::string* error = nullptr);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  D2xxApi& Device() { return *d2xx_; }
  VirtualClock& HostClock() { return clock_; }
  const ProfileFacts& Facts() const { return facts_; }

  VirtualEcu& Ecu() { return *ecu_; }
  // The external chip and its board wiring; null on boards without one.
  FlashChip* ExternalChip() { return chip_.get(); }
  FlashBusWiring* ExternalWiring() { return wiring_.get(); }
  std::span<std::uint8_t> Eeprom() { return ecu_->EepromContents(); }
  SimD2xx& D2xx() { return *d2xx_; }
  LinkModel& Link() { return link_; }
  VirtualAdapter& Adapter() { return *adapter_; }

  // The memories in their file layouts; empty where the ECU lacks the memory.
  // Internal: the flash, then the 4096 bytes a host reads with the shadow row mapped (the row
  // repeated), so a saved int.mpc equals a read-int file of the same ECU.
  std::vector<std::uint8_t> InternalImage();
  // External: the view of image files, above.
  std::vector<std::uint8_t> ExternalImage();
  // True when external images hold the chip's own words rather than the microcontroller's view.
  bool ExternalImageIsChipWords() const;

  bool LoadInternalImage(const std::filesystem::path& file, std::string* error = nullptr);
  bool LoadExternalImage(const std::filesystem::path& file, std::string* error = nullptr);
  bool LoadEepromImage(const std::filesystem::path& file, std::string* error = nullptr);

  // Writes int.mpc, ext.bin and eeprom.e2p into `directory` (created when missing) for the
  // memories the ECU has. Every file is tried; the result names each one that failed.
  FileResult SaveMemories(const std::filesystem::path& directory);

private:
  Simulator(const ProfileFacts& facts, const SimFaults& faults, std::chrono::system_clock::time_point start,
            bool edc16Files);

  const ProfileFacts& facts_;
  bool edc16Files_;
  VirtualClock clock_;
  LinkModel link_{clock_};
  std::unique_ptr<FlashChip> chip_;
  std::unique_ptr<FlashBusWiring> wiring_;
  std::unique_ptr<VirtualEcu> ecu_;
  std::unique_ptr<VirtualAdapter> adapter_;
  std::unique_ptr<SimD2xx> d2xx_;
};

}  // namespace quorix::sim
