#pragma once
// One job of the command-line program, run in this process against a virtual ECU with one fault
// on its link, and judged the way a user would judge it: the job's verdict (what quorix-cli's exit
// status says), the report, the files it wrote and every memory of the virtual ECU afterwards.
//
// A family's sweep prepares once: the ECU's memories as they start (image A, the profile's), an
// image B of each memory that differs from A in several sectors, blocks or pages (raw files and
// an ECU file), and the information the ECU holds. Each run then starts a fresh simulator.
//
// The outcome of a run is one of:
//   OkRight   the job ended Ok and everything it produced is the ECU's (files, information,
//             memories written), and nothing else changed;
//   Failed    the job ended Failed with an error line, nothing it wrote is wrong, and every block a
//             failed write left neither old nor new is named in the report;
//   Wrong     anything else: Ok with a byte or a value that is not the ECU's, Failed without a
//             line, a memory changed that the job must not touch, a block left unnamed, a
//             correct part number reported as a part number error.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ecufile/BackupImages.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/InfoText.h"
#include "languages/Texts.h"
#include "platform/FileIo.h"
#include "platform/SettingsStore.h"
#include "platform/TextUtil.h"
#include "sequences/MainCommands.h"
#include "sequences/MainThreadQueue.h"
#include "sequences/Prompts.h"
#include "sim/boards/ProfileFacts.h"
#include "sim/boards/Simulator.h"
#include "sim/ecu/CmfModule.h"
#include "sim/ecu/Uc3fModule.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::testing::sweep {

enum class Job { Identify, ReadEcu, WriteEcu, ReadExt, ReadInt, ReadEeprom, WriteExt, WriteInt, WriteEeprom };

inline const char* JobName(Job job) {
  switch (job) {
    case Job::Identify: return "identify";
    case Job::ReadEcu: return "read-ecu";
    case Job::WriteEcu: return "write-ecu";
    case Job::ReadExt: return "read-ext";
    case Job::ReadInt: return "read-int";
    case Job::ReadEeprom: return "read-eeprom";
    case Job::WriteExt: return "write-ext";
    case Job::WriteInt: return "write-int";
    case Job::WriteEeprom: return "write-eeprom";
  }
  return "?";
}

inline constexpr Job kJobs[] = {Job::Identify,   Job::ReadEcu, Job::WriteEcu, Job::ReadExt,    Job::ReadInt,
                                Job::ReadEeprom, Job::WriteExt, Job::WriteInt, Job::WriteEeprom};

enum class Outcome { OkRight, Failed, Wrong };

struct RunResult {
  Outcome outcome = Outcome::Wrong;
  // The information ON left, as the live report shows it.
  EcuInfo info;
  EcuInfoFound found{};
  std::string why;                // for Wrong (and Failed: the last error line)
  std::uint64_t exchanges = 0;    // the adapter exchanges the run made
  std::vector<std::string> log;
};

// The memories of one ECU in the program's file forms.
struct Memories {
  std::vector<std::uint8_t> ext;  // as read-ext writes it (EDC16 file view where it applies)
  std::vector<std::uint8_t> in;   // as read-int writes it
  std::vector<std::uint8_t> ser;
};

inline Memories MemoriesOf(sim::Simulator& sim) {
  Memories m;
  m.ext = sim.ExternalImage();
  m.in = sim.InternalImage();
  const auto eeprom = sim.Eeprom();
  m.ser.assign(eeprom.begin(), eeprom.end());
  return m;
}

// A memory cut into the units it is erased or written in: [offset, offset + size) of its image,
// and the address its block lines show.
struct Unit {
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t address;
};

// The command-line program's side of the callbacks, in short: report lines kept in order as they
// come (from any thread), the calls a job posts run by the waiting main thread, the verdicts of
// the jobs, every question answered Yes and every file dialog given `file`.
class SweepUi final : public AdapterCallbacks, public Prompts, public CommandHost {
public:
  MainCommands* commands = nullptr;
  std::optional<std::filesystem::path> file;

  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override {
    std::lock_guard lock(mutex_);
    const ReportAction action = commands->ReportHandler(busy, progress, progress2, text);
    if (action.line) log_.push_back(*action.line);
  }
  void AppendReportLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  }
  void AppendToLastReportLine(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (log_.empty()) log_.emplace_back();
    log_.back() += text;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  void JobEnded(const JobOutcome& outcome) override {
    if (!outcome.Clean()) clean_ = false;
    queue_.JobEnded(outcome);
  }

  void Post(std::function<void()> call) override { queue_.Post(std::move(call)); }
  void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) override {
    queue_.WaitForAutomaticOff(ms, std::move(due));
  }
  // Every job so far ended Ok without an error: what identify's exit status asks.
  bool AllClean() const { return clean_; }
  std::size_t JobsEnded() { return queue_.JobsEnded(); }
  // Runs what the jobs post until job `job` (from 0) has ended and nothing it posted is left.
  bool WaitForJob(std::size_t job) { return queue_.WaitForJob(job).Ok(); }
  // The automatic OFF's wait a command asked for, slept on `clock`; false when none was.
  bool RunAutomaticOffWait(Clock& clock) { return queue_.RunAutomaticOffWait(clock); }
  std::vector<std::string> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  void ShowMessage(const std::string&) override {}
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice&) override { return file; }
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice&) override { return file; }
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>&, const std::string&) override { return 0; }
  void EditEcuData(EcuDataForm&) override {}

private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  MainThreadQueue queue_;
  std::atomic<bool> clean_{true};
};

class FamilySweep {
public:
  // Prepares the family's files in `dir`: B images and the ECU file holding them. The profile must
  // identify cleanly.
  FamilySweep(std::string profile, std::filesystem::path dir) : profile_(std::move(profile)), dir_(std::move(dir)) {
    facts_ = sim::FindProfile(profile_);
    if (facts_ == nullptr) throw std::runtime_error("no profile " + profile_);
    auto sim = NewSim({});
    a_ = MemoriesOf(*sim);
    const auto* chip = sim->ExternalChip();
    if (chip) {
      for (const auto& s : chip->Sectors()) extUnits_.push_back({s.offset, s.size, ExternalBase() + s.offset});
    }
    const std::uint32_t block = facts_->mcu == sim::McuModel::kMpc563 ? sim::Uc3fModule::kBlockBytes
                                                                       : sim::CmfModule::kBlockBytes;
    const std::uint32_t flash = a_.in.size() > 4096 ? static_cast<std::uint32_t>(a_.in.size() - 4096) : 0;
    for (std::uint32_t at = 0; at < flash; at += block) intUnits_.push_back({at, block, at});
    for (std::uint32_t at = 0; at < a_.ser.size(); at += 32) serUnits_.push_back({at, 32, at});
    b_ = a_;
    ChangeUnits(b_.ext, extUnits_, sim::Memory::kExternal);
    ChangeUnits(b_.in, intUnits_, sim::Memory::kInternal);
    ChangeUnits(b_.ser, serUnits_, sim::Memory::kEeprom);
  }

  const sim::ProfileFacts& Facts() const { return *facts_; }
  bool Has(Job job) const {
    switch (job) {
      case Job::ReadExt:
      case Job::WriteExt: return !a_.ext.empty();
      case Job::ReadInt:
      case Job::WriteInt: return !a_.in.empty();
      case Job::ReadEeprom:
      case Job::WriteEeprom: return facts_->serialPresent && !a_.ser.empty();
      default: return true;
    }
  }

  // The files a write takes, made on first use (the ECU file by a clean read of an ECU holding B).
  void PrepareInputs() {
    if (prepared_) return;
    prepared_ = true;
    SaveFileSafely(dir_ / "b.bin", b_.ext);
    SaveFileSafely(dir_ / "b.mpc", b_.in);
    SaveFileSafely(dir_ / "b.e2p", b_.ser);
    sim::SimulatorOptions options;
    if (!b_.ext.empty()) options.externalImage = dir_ / "b.bin";
    if (!b_.in.empty()) options.internalImage = dir_ / "b.mpc";
    if (!b_.ser.empty()) options.eepromImage = dir_ / "b.e2p";
    const RunResult made = RunOnSim(Job::ReadEcu, options, dir_ / "b.ktr", nullptr);
    if (made.outcome != Outcome::OkRight) throw std::runtime_error("cannot make the ECU file B: " + made.why);
  }

  // A run of `job` with `fault` (the --sim-fault text; empty: none).
  RunResult Run(Job job, const std::string& fault) {
    if (job == Job::WriteEcu || job == Job::WriteExt || job == Job::WriteInt || job == Job::WriteEeprom)
      PrepareInputs();
    sim::SimulatorOptions options;
    options.faults = fault;
    std::filesystem::remove(dir_ / "out");
    return RunOnSim(job, options, dir_ / "out", &a_);
  }

private:
  std::unique_ptr<sim::Simulator> NewSim(const sim::SimulatorOptions& options) {
    std::string error;
    auto sim = sim::Simulator::Create(profile_, options, &error);
    if (!sim) throw std::runtime_error(profile_ + ": " + error);
    return sim;
  }

  std::uint32_t ExternalBase() const { return facts_->chipBase; }

  // Changes a few bytes in the first two units and the middle one (each then needs an erase), away
  // from the family's signatures and identification texts: B is the same ECU with other code.
  void ChangeUnits(std::vector<std::uint8_t>& image, const std::vector<Unit>& units, sim::Memory memory) const {
    const auto planted = [&](std::uint32_t at) {
      for (const sim::Plant& p : facts_->plants) {
        if (p.memory != memory) continue;
        const std::uint64_t end = p.address + std::uint64_t{p.bytes.size()} * p.repeat;
        if (at + 64 >= p.address && at < end + 64) return true;
        if (p.searchLast != 0 && at >= p.searchFirst && at <= p.searchLast) return true;
      }
      return false;
    };
    if (units.empty()) return;
    for (const std::size_t u : {std::size_t{0}, std::size_t{1}, units.size() / 2}) {
      if (u >= units.size()) continue;
      const Unit& unit = units[u];
      for (std::uint32_t k = 0; k < 4; ++k) {
        std::uint32_t at = unit.offset + (unit.size / 4) * k + 7 * k + 1;
        while (at < unit.offset + unit.size && planted(at)) ++at;
        if (at < unit.offset + unit.size) image[at] = static_cast<std::uint8_t>(~image[at]);
      }
    }
  }

  // Runs the job as quorix-cli does: ON, the command, OFF; the ECU starts with `options`' memories.
  RunResult RunOnSim(Job job, const sim::SimulatorOptions& options, const std::filesystem::path& out,
                     const Memories* start) {
    RunResult result;
    auto sim = NewSim(options);
    const Memories before = start ? *start : MemoriesOf(*sim);
    // The external flash as ECU files hold it: what a write's backup must give back.
    const auto beforeMcuExt =
        sim->ExternalWiring() ? sim->ExternalWiring()->MicrocontrollerView() : std::vector<std::uint8_t>{};
    Texts texts;
    MemorySettingsStore settings;
    SweepUi ui;
    TUsb2bdm usb(sim->Device(), sim->HostClock(), texts);
    bool ok = false;
    bool infoComplete = true;
    {
      MainCommands commands(usb, settings, ui, ui, dir_);
      ui.commands = &commands;
      usb.SetCallbacks(&ui);
      commands.LoadSettings();
      if (commands.DetectAdapter() == DetectResult::Found) {
        std::size_t ended = ui.JobsEnded();
        if (commands.VccOn() == OnResult::Started) ui.WaitForJob(ended);
        if (commands.LastOnResult() == OnResult::Identified) {
          result.info = usb.EcuInfo;
          result.found = usb.InfoFound;
          ok = RunCommand(job, commands, ui, usb, *sim, out, infoComplete);
        }
        // Whatever happened, the ECU is left switched off.
        if (commands.State().VccOffEnabled) {
          ended = ui.JobsEnded();
          if (commands.VccOff() == CommandResult::Started) ui.WaitForJob(ended);
        }
      }
      usb.SetCallbacks(nullptr);
    }
    if (job == Job::Identify && !ui.AllClean()) infoComplete = false;
    result.log = ui.Log();
    result.exchanges = sim->D2xx().Exchanges();
    Judge(job, ok, infoComplete, before, *sim, out, result);
    if (result.outcome != Outcome::Wrong)
      if (const std::string why = BackupDifference(job, ok, before, beforeMcuExt, result.log); !why.empty()) {
        result.outcome = Outcome::Wrong;
        result.why = why;
      }
    return result;
  }

  // The command after ON; its verdict as the exit status gives it.
  bool RunCommand(Job job, MainCommands& commands, SweepUi& ui, TUsb2bdm& usb, sim::Simulator& sim,
                  const std::filesystem::path& out, bool& infoComplete) {
    std::size_t ended = ui.JobsEnded();
    // A single-memory command ends with its worker, then the automatic OFF 2 s later.
    const auto single = [&](CommandResult started) {
      if (started != CommandResult::Started) return false;
      const bool verdict = ui.WaitForJob(ended);
      const std::size_t off = ui.JobsEnded();
      if (ui.RunAutomaticOffWait(sim.HostClock()) && commands.State().SequenceRunning) ui.WaitForJob(off);
      return verdict;
    };
    const auto sequence = [&](CommandResult started) {
      return started == CommandResult::Started ? ui.WaitForJob(ended) : started == CommandResult::Ok;
    };
    switch (job) {
      case Job::Identify:
        infoComplete = !usb.InfoUnread[0];
        return true;
      case Job::ReadEcu:
        ui.file = out;
        return sequence(commands.ReadEcu());
      case Job::WriteEcu:
        ui.file = dir_ / "b.ktr";
        return sequence(commands.WriteEcu());
      case Job::ReadExt:
        ui.file = out;
        return single(commands.ReadExtFlash());
      case Job::ReadInt:
        ui.file = out;
        return single(commands.ReadIntFlash());
      case Job::ReadEeprom:
        ui.file = out;
        return single(commands.ReadSerial());
      case Job::WriteExt:
        ui.file = dir_ / "b.bin";
        return single(commands.WriteExtFlash());
      case Job::WriteInt:
        ui.file = dir_ / "b.mpc";
        return single(commands.WriteIntFlash());
      case Job::WriteEeprom:
        ui.file = dir_ / "b.e2p";
        return single(commands.WriteSerial());
    }
    return false;
  }

  static bool IsFailureLine(const std::string& line) {
    static const std::regex failure(
        ".*\\(E[0-9][0-9]\\).*|Failed|Write Protection Enabled|Information not read: .*|Unknown family: .*");
    return std::regex_match(line, failure);
  }

  // The information as the ECU file's record or the live report holds it, compared field by field
  // with what the ECU carries.
  std::string InfoDifference(const EcuInfo& values, const EcuInfoFound& found) const {
    const sim::PlantedInfo& planted = facts_->info;
    const struct {
      InfoField field;
      std::string_view want;
    } fields[] = {{InfoField::HardwareNumber, planted.hardwareNumber}, {InfoField::SoftwareNumber, planted.softwareNumber},
                  {InfoField::Vin, planted.vin},        {InfoField::UpgradeSoftware, planted.upgradeSoftware},
                  {InfoField::SparePart, planted.sparePart}, {InfoField::System, planted.system},
                  {InfoField::Engine, planted.engine}};
    for (const auto& f : fields) {
      const bool shown = found[static_cast<std::size_t>(f.field)];
      const std::string got = shown ? values.Field(f.field) : std::string();
      if (got != f.want) return "information field " + std::to_string(static_cast<int>(f.field)) + ": '" + got +
                                "' instead of '" + std::string(f.want) + "'";
    }
    return {};
  }

  std::string FileInfoDifference(const std::vector<std::uint8_t>& file) const {
    InfoFields fields;
    if (!ReadInfoFields(file, fields)) return "no information record";
    EcuInfo values;
    EcuInfoFound found{};
    const struct {
      InfoField field;
      std::size_t index;
    } map[] = {{InfoField::Vin, info::ChassisNumber},  {InfoField::HardwareNumber, info::EcuHw},
               {InfoField::SoftwareNumber, info::EcuSw}, {InfoField::UpgradeSoftware, info::EcuUpgSw},
               {InfoField::SparePart, info::SparePart}, {InfoField::System, info::SystemType},
               {InfoField::Engine, info::EngineType}};
    for (const auto& m : map) {
      // Values read from the ECU carry the file's mark.
      const std::string value = StripEcuMark(fields[m.index]);
      values.Field(m.field) = value;
      found[static_cast<std::size_t>(m.field)] = !value.empty();
    }
    return InfoDifference(values, found);
  }

  // Units of `after` that are neither `old` nor `wanted`: each must be named by a block line.
  std::string Unnamed(const std::vector<std::uint8_t>& after, const std::vector<std::uint8_t>& old,
                      const std::vector<std::uint8_t>& wanted, const std::vector<Unit>& units, bool shortAddress,
                      const std::vector<std::string>& log) const {
    if (after.size() != old.size()) return "memory size changed";
    for (const Unit& u : units) {
      const auto same = [&](const std::vector<std::uint8_t>& image) {
        return std::equal(after.begin() + u.offset, after.begin() + u.offset + u.size, image.begin() + u.offset);
      };
      if (same(old) || same(wanted)) continue;
      const std::string address = "0x" + (shortAddress ? Hex4(u.address) : Hex8(u.address));
      const bool named = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line == "Block left erased, not written, at: " + address || line == "Block contents uncertain at: " + address;
      });
      if (!named) return "block at " + address + " left neither old nor new, and not named";
    }
    return {};
  }

  // A write, however it ended, leaves a backup of what the ECU held before it: every byte it
  // holds is the ECU's, and after a job that ended Ok it lacks nothing. Empty when it does.
  static std::string BackupDifference(Job job, bool ok, const Memories& before,
                                      const std::vector<std::uint8_t>& beforeMcuExt,
                                      const std::vector<std::string>& log) {
    if (job != Job::WriteEcu && job != Job::WriteExt && job != Job::WriteInt && job != Job::WriteEeprom) return {};
    const std::string prefix = "Backup of the replaced data: ";
    const auto line = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    if (line == log.end()) {
      // A write refused or failed before its journal was made erased nothing and keeps nothing.
      const bool erased = std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("Erasing", 0) == 0 || l.rfind("Bulk Erase", 0) == 0 || l.rfind("Writing Block at", 0) == 0;
      });
      return erased ? "a write that erased left no backup" : "";
    }
    const auto file = LoadWholeFile(std::filesystem::path(line->substr(prefix.size())));
    if (!file) return "the backup named is not there: " + *line;
    std::vector<MemoryRanges> held;
    if (HeldRangesOfFile(*file, held) != HeldStatus::Ok) return "the backup's list of what it lacks is damaged";
    for (const MemoryRanges& memory : held) {
      const std::vector<std::uint8_t>& was =
          memory.type == rtExternalFlash ? beforeMcuExt : memory.type == rtInternalFlash ? before.in : before.ser;
      std::vector<std::uint8_t> image;
      if (!ReadRecord(*file, memory.type, image) || image.size() != was.size())
        return "the backup's memory " + std::to_string(memory.type) + " is not the ECU's size";
      for (const ByteRange& range : memory.ranges.Ranges())
        for (std::uint32_t at = range.start; at < range.end; ++at)
          if (image[at] != was[at])
            return "the backup's memory " + std::to_string(memory.type) + " holds a byte the ECU did not at 0x" +
                   Hex8(at);
      if (ok && !memory.ranges.Covers({0, memory.size})) return "a write that ended Ok left an incomplete backup";
    }
    return {};
  }

  void Judge(Job job, bool ok, bool infoComplete, const Memories& before, sim::Simulator& sim,
             const std::filesystem::path& out, RunResult& result) const {
    const Memories after = MemoriesOf(sim);
    const auto& log = result.log;
    const auto wrong = [&](std::string why) {
      result.outcome = Outcome::Wrong;
      result.why = std::move(why);
    };
    // A part that is there is never a part number error.
    for (const auto& line : log)
      if (line.rfind("Part number error", 0) == 0) return wrong("the part reported as a part number error: " + line);

    const bool writesExt = job == Job::WriteExt || job == Job::WriteEcu;
    const bool writesInt = job == Job::WriteInt || job == Job::WriteEcu;
    const bool writesSer = job == Job::WriteEeprom || job == Job::WriteEcu;
    const bool identifyOk = job != Job::Identify || infoComplete;
    const bool verdict = ok && identifyOk;

    if (verdict) {
      if ((writesExt ? after.ext != b_.ext : after.ext != before.ext)) return wrong("external flash not as it should be");
      if ((writesInt ? after.in != b_.in : after.in != before.in)) return wrong("internal flash not as it should be");
      if ((writesSer ? after.ser != b_.ser : after.ser != before.ser)) return wrong("serial EEPROM not as it should be");
      const auto file = LoadWholeFile(out).value_or(std::vector<std::uint8_t>{});
      switch (job) {
        case Job::ReadExt:
          if (file != before.ext) return wrong("read-ext file differs from the ECU");
          break;
        case Job::ReadInt:
          if (file != before.in) return wrong("read-int file differs from the ECU");
          break;
        case Job::ReadEeprom:
          if (file != before.ser) return wrong("read-eeprom file differs from the ECU");
          break;
        case Job::ReadEcu: {
          std::vector<std::uint8_t> image;
          const auto mcuExt = sim.ExternalWiring() ? sim.ExternalWiring()->MicrocontrollerView() : std::vector<std::uint8_t>{};
          if (!mcuExt.empty() && (!ReadRecord(file, rtExternalFlash, image) || image != mcuExt))
            return wrong("ECU file's external flash differs from the ECU");
          if (!before.in.empty() && (!ReadRecord(file, rtInternalFlash, image) || image != before.in))
            return wrong("ECU file's internal flash differs from the ECU");
          if (facts_->serialPresent && !before.ser.empty() &&
              (!ReadRecord(file, rtSerialEeprom, image) || image != before.ser))
            return wrong("ECU file's serial EEPROM differs from the ECU");
          if (const std::string d = FileInfoDifference(file); !d.empty()) return wrong("ECU file: " + d);
          break;
        }
        case Job::Identify:
          if (const std::string d = InfoDifference(result.info, result.found); !d.empty()) return wrong("identify: " + d);
          break;
        default:
          break;
      }
      result.outcome = Outcome::OkRight;
      return;
    }

    // Failed: said so, wrote no file, and left every block old, new or named.
    const auto failure = std::find_if(log.rbegin(), log.rend(), [](const std::string& l) { return IsFailureLine(l); });
    if (failure == log.rend()) return wrong("ended Failed without a line saying so");
    result.why = *failure;
    if ((job == Job::ReadExt || job == Job::ReadInt || job == Job::ReadEeprom || job == Job::ReadEcu) &&
        std::filesystem::exists(out))
      return wrong("a failed read left a file");
    const std::vector<std::string> unnamed = {
        writesExt ? Unnamed(after.ext, before.ext, b_.ext, extUnits_, false, log)
                  : (after.ext != before.ext ? "external flash changed" : ""),
        writesInt ? Unnamed(after.in, before.in, b_.in, intUnits_, false, log)
                  : (after.in != before.in ? "internal flash changed" : ""),
        writesSer ? Unnamed(after.ser, before.ser, b_.ser, serUnits_, true, log)
                  : (after.ser != before.ser ? "serial EEPROM changed" : ""),
    };
    for (const std::string& u : unnamed)
      if (!u.empty()) return wrong(u);
    // The configuration block rides on block 0: old, new or named.
    if (writesInt && before.in.size() > 4096) {
      const std::size_t tail = before.in.size() - 4096;
      const auto config = [&](const std::vector<std::uint8_t>& image) {
        return std::vector<std::uint8_t>(image.begin() + tail, image.end());
      };
      if (config(after.in) != config(before.in) && config(after.in) != config(b_.in) &&
          std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Configuration block ", 0) == 0; }))
        return wrong("configuration block left neither old nor new, and not named");
    }
    result.outcome = Outcome::Failed;
  }

  std::string profile_;
  std::filesystem::path dir_;
  const sim::ProfileFacts* facts_ = nullptr;
  Memories a_, b_;
  std::vector<Unit> extUnits_, intUnits_, serUnits_;
  bool prepared_ = false;
};

}  // namespace quorix::testing::sweep
