/*
 * Builds one simulator run from a named profile. Create looks up the profile and parses the fault
 * text. The private constructor then builds the external chip, its board wiring, the virtual ECU,
 * the adapter and the D2XX device in that order, and optional image files then overwrite the
 * filled memories. A process fills each profile's memories once and copies them into later runs.
 * Images move in and out in file layouts: the external flash goes either through the wiring's
 * microcontroller view or as the chip's raw words.
 */
#include "sim/boards/Simulator.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/Utf8Path.h"
#include "sim/boards/ProfileBoard.h"
#include "sim/chips/FlashChips.h"

namespace quorix::sim {

namespace {

// Larger than any memory of these ECUs; bigger files are refused without being read whole.
constexpr std::size_t kLargestImage = 16u * 1024u * 1024u;

// Stores the message only when the caller gave somewhere to put it, and always returns false so
// that loaders can end with return Fail(...).
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string SizeText(std::size_t bytes) {
  return std::to_string(bytes) + " bytes";
}

// Filling a profile's memories is the slow part of building a run; every run of a profile starts
// from the same bytes, so a process fills them once (and turns the external flash into the chip's
// own words once) and copies them afterwards.
void FillProfileMemories(const ProfileFacts& facts, const MemoryViews& views, FlashChip* chip,
                         FlashBusWiring* wiring) {
  // One saved copy of each memory after the first fill; chip holds the chip's own words and stays
  // empty when the profile has no wiring.
  struct Filled {
    std::vector<std::uint8_t> internalFlash, shadowRow, external, eeprom, chip;
  };
  // The cache is shared by every Simulator in the process, and the lock is held through the whole
  // fill, so two runs of a profile that start together fill it only once.
  static std::mutex mutex;
  // The string_view keys point at the profiles' names, so those characters must live as long as
  // the map.
  static std::map<std::string_view, Filled> filled;
  // A saved entry is reused only when every buffer matches its target's size, which keeps copy
  // below from writing past a span's end.
  const auto sameSizes = [&](const Filled& f) {
    return f.internalFlash.size() == views.internalFlash.size() && f.shadowRow.size() == views.shadowRow.size() &&
           f.external.size() == views.external.size() && f.eeprom.size() == views.eeprom.size() &&
           f.chip.size() == (wiring ? chip->Contents().size() : 0);
  };
  const auto copy = [](const std::vector<std::uint8_t>& from, std::span<std::uint8_t> to) {
    std::copy(from.begin(), from.end(), to.begin());
  };
  std::lock_guard lock(mutex);
  const auto found = filled.find(facts.name);
  // On a size mismatch the profile is filled again and the saved entry is replaced.
  if (found != filled.end() && sameSizes(found->second)) {
    const Filled& f = found->second;
    copy(f.internalFlash, views.internalFlash);
    copy(f.shadowRow, views.shadowRow);
    copy(f.external, views.external);
    copy(f.eeprom, views.eeprom);
    // Copies raw chip words; the wiring translated them when they were saved.
    if (wiring) copy(f.chip, chip->Contents());
    return;
  }
  // First fill: the external view is a scratch buffer sized to the chip, and the wiring turns it
  // into chip words.
  FillMemories(facts, views);
  if (wiring) wiring->LoadMicrocontrollerView(views.external);
  const auto keep = [](std::span<const std::uint8_t> bytes) { return std::vector<std::uint8_t>(bytes.begin(), bytes.end()); };
  filled[facts.name] = Filled{keep(views.internalFlash), keep(views.shadowRow), keep(views.external),
                              keep(views.eeprom), wiring ? keep(chip->Contents()) : std::vector<std::uint8_t>{}};
}

}  // namespace

// The chip is made only for profiles that name one, and the wiring only when MakeFlashWiring
// accepts it. A chip on EDC16 lines without an EDC16 board gets no wiring, and the ECU is then
// described without any external flash.
Simulator::Simulator(const ProfileFacts& facts, const SimFaults& faults, std::chrono::system_clock::time_point start,
                     bool edc16Files)
    : facts_(facts), edc16Files_(edc16Files), clock_(start) {
  if (!facts.chip.empty()) {
    chip_ = MakeFlashChip(facts.chip, link_.TargetClock());
    if (chip_) wiring_ = MakeFlashWiring(*chip_, facts.wiring);
  }
  EcuDescription description = DescribeBoard(facts, wiring_ ? chip_.get() : nullptr);
  if (wiring_) {
    // The ECU refers to the wiring; this object owns it and outlives the ECU.
    description.external.push_back(
        {std::shared_ptr<BusDevice>(std::shared_ptr<BusDevice>{}, wiring_.get()), facts.chipSelect & 3});
  }
  // The description is moved in, so the ECU owns it from here on.
  ecu_ = std::make_unique<VirtualEcu>(link_.TargetClock(), std::move(description));

  // Zero bytes when there is no wiring, so FillMemories gets an empty external span.
  std::vector<std::uint8_t> external(wiring_ ? chip_->SizeBytes() : 0);
  FillProfileMemories(facts, {ecu_->InternalFlash(), ecu_->ShadowRow(), external, ecu_->EepromContents()}, chip_.get(),
                      wiring_.get());

  // Faults come after the fill, so the saved copies stay fault-free for later runs.
  ecu_->ApplyFaults(faults);
  if (chip_) chip_->ApplyFaults(faults);
  // The adapter refers to the ECU and link, and the D2XX device to the adapter. Members are
  // declared in that order.
  adapter_ = std::make_unique<VirtualAdapter>(*ecu_, link_);
  d2xx_ = std::make_unique<SimD2xx>(link_, *adapter_, faults);
}

// Members are destroyed in reverse declaration order: the D2XX device, adapter, ECU, wiring and
// chip. Each one goes before anything it refers to.
Simulator::~Simulator() = default;

std::unique_ptr<Simulator> Simulator::Create(std::string_view profile, const SimulatorOptions& options,
                                             std::string* error) {
  // facts_ is a reference to this entry, so the profile table must outlive the Simulator.
  const ProfileFacts* facts = FindProfile(profile);
  if (!facts) {
    Fail(error, "unknown simulator profile \"" + std::string(profile) + "\" (sim-profiles lists them)");
    return nullptr;
  }
  std::string why;
  const auto faults = ParseSimFaults(options.faults, &why);
  if (!faults) {
    Fail(error, "bad simulator fault \"" + options.faults + "\": " + why);
    return nullptr;
  }
  std::unique_ptr<Simulator> sim(
      new Simulator(*facts, *faults, options.startTime.value_or(VirtualClock::DefaultEpoch()), options.edc16Files));
  // Images load as internal, then external, then EEPROM. The first failure stops the chain, leaves
  // its message in error and destroys the partly built run.
  if ((!options.internalImage.empty() && !sim->LoadInternalImage(options.internalImage, error)) ||
      (!options.externalImage.empty() && !sim->LoadExternalImage(options.externalImage, error)) ||
      (!options.eepromImage.empty() && !sim->LoadEepromImage(options.eepromImage, error)))
    return nullptr;
  return sim;
}

std::vector<std::uint8_t> Simulator::InternalImage() {
  return ecu_->InternalFlashImage();
}

bool Simulator::ExternalImageIsChipWords() const {
  // wiring_ exists only when chip_ does, so chip_ is set whenever this reaches WordBytes.
  return edc16Files_ && wiring_ && wiring_->Lines() == FlashDataLines::Edc16 && chip_->WordBytes() == 2;
}

std::vector<std::uint8_t> Simulator::ExternalImage() {
  if (!wiring_) return {};
  // The wiring moves each chip word onto the bus lines, giving what block reads through the board
  // return.
  if (!ExternalImageIsChipWords()) return wiring_->MicrocontrollerView();
  const auto contents = chip_->Contents();
  return {contents.begin(), contents.end()};
}

bool Simulator::LoadInternalImage(const std::filesystem::path& file, std::string* error) {
  const std::string what = "internal flash image " + PathToUtf8(file) + ": ";
  if (ecu_->InternalFlash().empty())
    return Fail(error, what + "profile " + std::string(facts_.name) + " has no internal flash");
  // Gives no bytes both for an unreadable file and for one over kLargestImage.
  const auto bytes = LoadWholeFile(file, kLargestImage);
  if (!bytes) return Fail(error, what + "cannot be read");
  // For example, a 1048576-byte flash accepts 1048576 bytes, or 1052672 with the 4096-byte
  // configuration area.
  const std::size_t flash = ecu_->InternalFlash().size(), withConfig = flash + VirtualEcu::kConfigAreaBytes;
  if (bytes->size() != flash && bytes->size() != withConfig)
    return Fail(error, what + "must be " + SizeText(flash) + " (the flash) or " + SizeText(withConfig) +
                           " (the flash and its configuration area), not " + SizeText(bytes->size()));
  return ecu_->LoadInternalFlashImage(*bytes, error);
}

bool Simulator::LoadExternalImage(const std::filesystem::path& file, std::string* error) {
  const std::string what = "external flash image " + PathToUtf8(file) + ": ";
  if (!wiring_) return Fail(error, what + "profile " + std::string(facts_.name) + " has no external flash");
  const auto bytes = LoadWholeFile(file, kLargestImage);
  if (!bytes) return Fail(error, what + "cannot be read");
  const auto contents = chip_->Contents();
  // Both views hold exactly SizeBytes, so one size check covers both forms.
  if (bytes->size() != contents.size())
    return Fail(error, what + "must be " + SizeText(contents.size()) + " (the " + std::string(chip_->Name()) +
                           "'s size), not " + SizeText(bytes->size()));
  // The wiring translates each bus word into chip words and returns its own result.
  if (!ExternalImageIsChipWords()) return wiring_->LoadMicrocontrollerView(*bytes);
  std::copy(bytes->begin(), bytes->end(), contents.begin());
  return true;
}

bool Simulator::LoadEepromImage(const std::filesystem::path& file, std::string* error) {
  const std::string what = "serial EEPROM image " + PathToUtf8(file) + ": ";
  const auto contents = ecu_->EepromContents();
  // An empty EEPROM span means the profile has none.
  if (contents.empty()) return Fail(error, what + "profile " + std::string(facts_.name) + " has no serial EEPROM");
  const auto bytes = LoadWholeFile(file, kLargestImage);
  if (!bytes) return Fail(error, what + "cannot be read");
  if (bytes->size() != contents.size())
    return Fail(error, what + "must be " + SizeText(contents.size()) + ", not " + SizeText(bytes->size()));
  std::copy(bytes->begin(), bytes->end(), contents.begin());
  return true;
}

FileResult Simulator::SaveMemories(const std::filesystem::path& directory) {
  std::error_code ec;
  // The error_code overload does not throw, and an existing directory is not an error.
  std::filesystem::create_directories(directory, ec);
  if (ec) return {false, "cannot create " + PathToUtf8(directory) + ": " + ec.message()};
  const auto eeprom = ecu_->EepromContents();
  const std::vector<std::uint8_t> eepromBytes(eeprom.begin(), eeprom.end());
  // InternalImage is empty without internal flash, ExternalImage without wiring, and the EEPROM
  // without one; those files are skipped.
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {kInternalFileName, InternalImage()},
      {kExternalFileName, ExternalImage()},
      {kEepromFileName, eepromBytes},
  };
  FileResult result{true, {}};
  for (const auto& [name, bytes] : files) {
    if (bytes.empty()) continue;
    const FileResult saved = SaveFileSafely(directory / name, bytes);
    if (saved.ok) continue;
    result.ok = false;
    // Failures are joined with "; ", for example "d/ext.bin: x; d/eeprom.e2p: y".
    result.error += (result.error.empty() ? "" : "; ") + PathToUtf8(directory / name) + ": " + saved.error;
  }
  return result;
}

}  // namespace quorix::sim
