/*
 * Builds the board around the microcontroller and answers its board queries. The constructor makes
 * the optional serial EEPROM from the description, then the microcontroller with this object as
 * its McuBoard. It attaches the external chips and preloads any images the description carries.
 * InputLevels, PinsChanged and EpeeLevel give the microcontroller the pull-ups and the EEPROM's
 * MISO, and carry its driven SPI pins to the EEPROM. The image methods copy whole internal flash
 * or EEPROM images between files, spans and the live memories, and check sizes before they change
 * anything.
 */
#include "sim/ecu/VirtualEcu.h"

#include <algorithm>

#include "platform/Utf8Path.h"

namespace quorix::sim {

namespace {

// The serial EEPROM's clock and data-in lines on port QS. MISO is a bare mask because InputLevels,
// not a driven line, sets its level.
constexpr BoardLine kSck{PinPort::kPortQs, 0x0004, false, false, false};
constexpr BoardLine kMosi{PinPort::kPortQs, 0x0002, false, false, false};
constexpr std::uint32_t kMiso = 0x0001;

// A null pointer means the caller does not want the message.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Reads a whole image file and hands it to `load`, which judges its size.
template <typename Load>
bool LoadImageFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* error, Load load) {
  // maxBytes only caps the read. The exact size is judged by `load`.
  const auto bytes = LoadWholeFile(path, maxBytes);
  if (!bytes) {
    SetError(error, "cannot read " + PathToUtf8(path));
    return false;
  }
  return load(*bytes);
}

}  // namespace

VirtualEcu::VirtualEcu(Clock& clock, EcuDescription description)
    : description_(std::move(description)),
      epeeLine_(EpeeLine(description_.epee)),
      eepromSelect_(EepromSelectLine(description_.eeprom)) {
  // A zero size leaves eeprom_ null, and every EEPROM method here checks for that.
  if (description_.eeprom.sizeBytes)
    eeprom_ = std::make_unique<SpiEeprom25xx>(clock, description_.eeprom.sizeBytes, description_.eeprom.pageBytes);
  // The private McuBoard base is reachable only inside the class, so the reference is taken here
  // and handed on.
  McuBoard& board = *this;
  mcu_ = std::make_unique<VirtualMpc5xx>(clock, description_, board);
  // The devices stay owned by description_, which lives as long as this object.
  for (const auto& chip : description_.external) mcu_->AttachExternal(chip.chipSelect, chip.device.get());
  // Neither call passes an error pointer. An image of the wrong size is dropped without a message,
  // and the memory keeps its initial contents.
  if (!description_.internalFlashImage.empty()) LoadInternalFlashImage(description_.internalFlashImage);
  if (!description_.eepromImage.empty()) LoadEepromImage(description_.eepromImage);
}

VirtualEcu::~VirtualEcu() = default;

void VirtualEcu::SetSupply(bool on) {
  // The EEPROM is power-cycled only on switch-off. On switch-on only the microcontroller is told.
  if (!on && eeprom_) eeprom_->PowerCycle();
  mcu_->SetSupply(on);
}

void VirtualEcu::SetReset(bool asserted) {
  mcu_->SetReset(asserted);
}

void VirtualEcu::ApplyFaults(const SimFaults& faults) {
  mcu_->SetNeverEntersDebug(faults.neverEntersDebug);
  mcu_->SetFlashFaults(faults.eraseNeverCompletes, faults.weakBits);
  if (eeprom_ && faults.eepromProtected) {
    // Block protection over the whole array, locked by WPEN with the WP pin tied low.
    eeprom_->SetProtection(SpiEeprom25xx::kStatusWpen | SpiEeprom25xx::kStatusBp1 | SpiEeprom25xx::kStatusBp0);
    eeprom_->SetWriteProtectPin(true);
  }
}

std::uint32_t VirtualEcu::InputLevels(PinPort port) {
  std::uint32_t levels = 0;
  // A pulled-up line reads high here. The EEPROM select's pull-up counts only when an EEPROM is
  // fitted.
  for (const BoardLine* line : {&epeeLine_, &eepromSelect_})
    if (line->port == port && line->pulledUp && (line != &eepromSelect_ || eeprom_)) levels |= line->mask;
  // Without an EEPROM, MISO still reads high. For example, InputLevels(kPortQs) on a board without
  // one returns kMiso together with any pulled-up QS lines.
  if (port == PinPort::kPortQs && (!eeprom_ || eeprom_->Miso())) levels |= kMiso;  // MISO floats high
  return levels;
}

void VirtualEcu::PinsChanged() {
  // mcu_ is null until the constructor assigns it, and the EEPROM sees no pin changes while the
  // part is unpowered.
  if (!eeprom_ || !mcu_ || !mcu_->Powered()) return;
  eeprom_->UpdatePins(LineLevel(eepromSelect_, *mcu_), LineLevel(kSck, *mcu_), LineLevel(kMosi, *mcu_));
}

std::vector<std::uint8_t> VirtualEcu::InternalFlashImage() {
  const auto flash = InternalFlash();
  if (flash.empty()) return {};
  std::vector<std::uint8_t> image(flash.begin(), flash.end());
  const auto row = ShadowRow();
  // The shadow row is repeated to fill the 4096 bytes. Were the row 256 bytes, the area would hold
  // it 16 times.
  for (std::uint32_t i = 0; i < kConfigAreaBytes; ++i) image.push_back(row[i % row.size()]);
  return image;
}

bool VirtualEcu::LoadInternalFlashImage(std::span<const std::uint8_t> image, std::string* error) {
  const auto flash = InternalFlash();
  if (flash.empty()) {
    SetError(error, "this microcontroller has no internal flash");
    return false;
  }
  // Only two sizes are accepted: the flash alone, or the flash plus 4096.
  if (image.size() != flash.size() && image.size() != flash.size() + kConfigAreaBytes) {
    SetError(error, "internal flash image must be " + std::to_string(flash.size()) + " or " +
                        std::to_string(flash.size() + kConfigAreaBytes) + " bytes, not " +
                        std::to_string(image.size()));
    return false;
  }
  std::copy_n(image.begin(), flash.size(), flash.begin());
  if (image.size() > flash.size()) {
    const auto row = ShadowRow();
    // Only the first row.size() bytes of the configuration area are used. The repeats after them
    // are ignored.
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(flash.size()), row.size(), row.begin());
  }
  return true;
}

bool VirtualEcu::LoadInternalFlashFile(const std::filesystem::path& path, std::string* error) {
  // The 16 MiB cap bounds the read. LoadInternalFlashImage makes the real size check.
  return LoadImageFile(path, 16u * 1024u * 1024u, error,
                       [&](const std::vector<std::uint8_t>& bytes) { return LoadInternalFlashImage(bytes, error); });
}

FileResult VirtualEcu::SaveInternalFlashFile(const std::filesystem::path& path) {
  const auto image = InternalFlashImage();
  if (image.empty()) return FileResult{false, "this microcontroller has no internal flash"};
  return SaveFileSafely(path, image);
}

std::span<std::uint8_t> VirtualEcu::EepromContents() {
  if (!eeprom_) return {};
  return eeprom_->Contents();
}

bool VirtualEcu::LoadEepromImage(std::span<const std::uint8_t> image, std::string* error) {
  const auto contents = EepromContents();
  if (contents.empty()) {
    SetError(error, "this board has no serial EEPROM");
    return false;
  }
  if (image.size() != contents.size()) {
    SetError(error, "serial EEPROM image must be " + std::to_string(contents.size()) + " bytes, not " +
                        std::to_string(image.size()));
    return false;
  }
  // The copy goes straight into the live array. It bypasses the EEPROM's protection and write
  // cycle.
  std::copy(image.begin(), image.end(), contents.begin());
  return true;
}

bool VirtualEcu::LoadEepromFile(const std::filesystem::path& path, std::string* error) {
  // The read is capped at 1 MiB.
  return LoadImageFile(path, 1024u * 1024u, error,
                       [&](const std::vector<std::uint8_t>& bytes) { return LoadEepromImage(bytes, error); });
}

FileResult VirtualEcu::SaveEepromFile(const std::filesystem::path& path) {
  const auto contents = EepromContents();
  if (contents.empty()) return FileResult{false, "this board has no serial EEPROM"};
  return SaveFileSafely(path, contents);
}

}  // namespace quorix::sim
