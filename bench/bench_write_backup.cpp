// What keeping the replaced data costs a whole Write ECU: on a virtual ECU holding image A, Write
// ECU of a file B that differs in 3 external flash sectors, 1 internal flash block and one byte of
// the serial EEPROM, with the backup on and off. Modelled time: the virtual clock from the command
// to the end of its job (OFF included). The backup may add at most what a read of the serial
// EEPROM costs (the whole EEPROM is kept before its first page) and 5% on top:
//   on <= 1.05 x (off + EEPROM read), the EEPROM read being Read Serial EEPROM's job alone.
// Each difference lies either in the first 4 KB of its sector or block (without the backup the
// test stops there; with it the test reads on to the end: the worst case) or in its last 4 KB
// (the test reads it whole either way); at the default USB speed (30) and the fastest (0).
// The journal's flushes cost wall time only: the journal each run left is written again with the
// same header and records (each append flushed, as the job does), timed with a steady clock.
// Five runs of each; medians. A table of modelled seconds by memory shows where the time goes, and
// each case's last report, with its modelled times, is left in the folder (write-on-*.log).
// Exit status 2 when a case misses the goal or a run failed.
//
//   bench_write_backup [folder on the disk to measure] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ecufile/BackupJournal.h"
#include "ecufile/EcuRecords.h"
#include "languages/Texts.h"
#include "platform/FileIo.h"
#include "platform/SettingsStore.h"
#include "sequences/MainCommands.h"
#include "sequences/MainThreadQueue.h"
#include "sequences/Prompts.h"
#include "sim/boards/Simulator.h"
#include "sim/ecu/CmfModule.h"
#include "sim/ecu/Uc3fModule.h"
#include "testkit/ChangedEcuFile.h"
#include "usb2bdm/TUsb2bdm.h"

namespace {

using namespace quorix;
using Bytes = std::vector<std::uint8_t>;
using WallClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double WallMs(WallClock::time_point since) {
  return std::chrono::duration<double, std::milli>(WallClock::now() - since).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The command-line program's side of the callbacks, in short: every question answered Yes, every
// file dialog given `file`, the calls a job posts run while the main thread waits, and each report
// line with the virtual time it came at.
class BenchUi final : public AdapterCallbacks, public Prompts, public CommandHost {
public:
  BenchUi(MainCommands*& commands, VirtualClock& clock) : commands_(commands), clock_(clock) {}

  std::optional<fs::path> file;
  struct Line {
    std::uint64_t micros;
    std::string text;
  };

  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override {
    std::lock_guard lock(mutex_);
    const ReportAction action = commands_->ReportHandler(busy, progress, progress2, text);
    if (action.line) log_.push_back({clock_.MonotonicMicros(), *action.line});
  }
  void AppendReportLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    log_.push_back({clock_.MonotonicMicros(), line});
  }
  void AppendToLastReportLine(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (log_.empty()) log_.push_back({clock_.MonotonicMicros(), ""});
    log_.back().text += text;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  void JobEnded(const JobOutcome& outcome) override { queue_.JobEnded(outcome); }
  void Post(std::function<void()> call) override { queue_.Post(std::move(call)); }
  void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) override {
    queue_.WaitForAutomaticOff(ms, std::move(due));
  }
  void ShowMessage(const std::string&) override {}
  std::optional<fs::path> ChooseSaveFile(const FileChoice&) override { return file; }
  std::optional<fs::path> ChooseOpenFile(const FileChoice&) override { return file; }
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>&, const std::string&) override { return 0; }
  void EditEcuData(EcuDataForm&) override {}

  // A command that may have started a job: whether it ended Ok.
  bool Finish(CommandResult started, std::size_t ended) {
    if (started != CommandResult::Started) return started == CommandResult::Ok;
    return queue_.WaitForJob(ended).Ok();
  }
  std::size_t JobsEnded() { return queue_.JobsEnded(); }
  std::vector<Line> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

private:
  MainCommands*& commands_;
  VirtualClock& clock_;
  std::mutex mutex_;
  std::vector<Line> log_;
  MainThreadQueue queue_;
};

// A virtual ECU of `profile` with the program's commands on it at the Options page's USB speed
// `usbSpeed` (0 fastest, 30 the default, 60 slowest), ON done.
class Bench {
public:
  Bench(const std::string& profile, const fs::path& programDirectory, int usbSpeed) {
    std::string error;
    sim_ = sim::Simulator::Create(profile, {}, &error);
    if (!sim_) throw std::runtime_error(profile + ": " + error);
    usb_ = std::make_unique<TUsb2bdm>(sim_->Device(), sim_->HostClock(), texts_);
    ui_ = std::make_unique<BenchUi>(commandsPointer_, sim_->HostClock());
    commands_ = std::make_unique<MainCommands>(*usb_, settings_, *ui_, *ui_, programDirectory);
    commandsPointer_ = commands_.get();
    usb_->SetCallbacks(ui_.get());
    commands_->LoadSettings();
    commands_->SetUsbSpeed(usbSpeed);
    if (commands_->DetectAdapter() != DetectResult::Found) throw std::runtime_error(profile + ": no adapter");
    const std::size_t ended = ui_->JobsEnded();
    if (commands_->VccOn() == OnResult::Started) ui_->Finish(CommandResult::Started, ended);
    if (commands_->LastOnResult() != OnResult::Identified) throw std::runtime_error(profile + ": not identified");
  }
  ~Bench() {
    if (usb_) usb_->SetCallbacks(nullptr);
    commands_.reset();
  }

  // Runs `command` with `file` in its dialog: whether it ended Ok, and its modelled microseconds
  // from the call to the end of its job.
  template <typename Command>
  bool Run(Command command, const fs::path& file, std::uint64_t& micros) {
    ui_->file = file;
    const std::size_t ended = ui_->JobsEnded();
    started_ = sim_->HostClock().MonotonicMicros();
    const bool ok = ui_->Finish(command(*commands_), ended);
    micros = sim_->HostClock().MonotonicMicros() - started_;
    return ok;
  }
  // The virtual time the last command was called at.
  std::uint64_t Started() const { return started_; }

  sim::Simulator& Sim() { return *sim_; }
  MainCommands& Commands() { return *commands_; }
  BenchUi& Ui() { return *ui_; }

private:
  Texts texts_;
  MemorySettingsStore settings_;
  MainCommands* commandsPointer_ = nullptr;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<TUsb2bdm> usb_;
  std::unique_ptr<BenchUi> ui_;
  std::unique_ptr<MainCommands> commands_;
  std::uint64_t started_ = 0;
};

enum class Where { FirstChunk, LastChunk };

// File B: A with one byte changed in 3 external flash sectors (a quarter, half and three quarters
// into the chip), in the internal flash block in the middle, and in the serial EEPROM.
bool MakeFileB(const Bytes& a, const fs::path& path, sim::Simulator& sim, Where where) {
  struct Range {
    std::uint32_t offset, size;
  };
  std::vector<Range> sectors;
  if (const auto* chip = sim.ExternalChip()) {
    for (const std::uint32_t at : {chip->SizeBytes() / 4, chip->SizeBytes() / 2, chip->SizeBytes() * 3 / 4})
      for (const auto& s : chip->Sectors())
        if (at >= s.offset && at < s.offset + s.size) sectors.push_back({s.offset, s.size});
  }
  const std::uint32_t blockBytes =
      sim.Facts().mcu == sim::McuModel::kMpc563 ? sim::Uc3fModule::kBlockBytes : sim::CmfModule::kBlockBytes;
  const auto change = [&](std::vector<std::uint8_t>& image, Range range) {
    const std::uint32_t at = where == Where::FirstChunk ? range.offset + 0x10 : range.offset + range.size - 0x10;
    image.at(at) ^= 0x5A;
  };
  return quorix::testing::WriteChangedEcuFile(a, path, [&](std::uint16_t type, std::vector<std::uint8_t>& image) {
    if (type == rtExternalFlash)
      for (const Range& s : sectors) change(image, s);
    if (type == rtInternalFlash) {
      const auto blocks = static_cast<std::uint32_t>((image.size() - 4096) / blockBytes);
      change(image, {blocks / 2 * blockBytes, blockBytes});
    }
    if (type == rtSerialEeprom) image.at(0x10) ^= 0x5A;
  });
}

constexpr const char* kSerialPart = "Programming Serial EEPROM";
constexpr const char* kAfterBackupLine = "the backup line to the end (OFF)";

// The job's parts, by the lines that open them: modelled microseconds of each.
const char* const kParts[] = {"Programming ", "Backup of the replaced data: "};

std::map<std::string, double> PartsOf(const std::vector<BenchUi::Line>& log, std::uint64_t start, std::uint64_t end) {
  std::map<std::string, double> parts;
  std::string current = "before the first memory";
  std::uint64_t since = start;
  for (const auto& line : log) {
    if (line.micros < start) continue;
    for (const char* opening : kParts) {
      if (line.text.rfind(opening, 0) != 0) continue;
      parts[current] += static_cast<double>(line.micros - since);
      current = opening == kParts[1] ? std::string(kAfterBackupLine) : line.text;
      since = line.micros;
    }
  }
  parts[current] += static_cast<double>(end - since);
  return parts;
}

struct JournalTimes {
  double create = 0, appends = 0, finish = 0;
  std::size_t records = 0;
  std::uint64_t bytes = 0;
};

// The journal in `folder` written again in `scratch`, the same header and records in the same
// order, every append flushed as the job flushes it.
std::optional<JournalTimes> ReplayJournal(const fs::path& folder, const fs::path& scratch) {
  std::optional<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.path().extension() == kJournalExtension) found = entry.path();
  if (!found) return std::nullopt;
  const auto bytes = LoadWholeFile(*found);
  JournalContent content;
  if (!bytes || ReadBackupJournal(*bytes, content) != JournalReadStatus::Ok) return std::nullopt;
  JournalTimes times;
  times.bytes = bytes->size();
  times.records = content.records.size();
  fs::remove_all(scratch);
  BackupJournal journal;
  auto at = WallClock::now();
  if (!journal.Create(scratch, content.header)) return std::nullopt;
  times.create = WallMs(at);
  for (const JournalRecord& record : content.records) {
    const Bytes sameAsFile(record.kind == JournalRecordKind::SameAsFile ? record.range.Size() : 0);
    at = WallClock::now();
    switch (record.kind) {
      case JournalRecordKind::Previous:
        journal.AppendPrevious(record.memory, record.range.start, record.data);
        break;
      case JournalRecordKind::SameAsFile:
        journal.AppendSameAsFile(record.memory, record.range.start, sameAsFile);
        break;
      case JournalRecordKind::ReadAtEnd:
        journal.AppendReadAtEnd(record.memory, record.range.start, record.data);
        break;
    }
    times.appends += WallMs(at);
  }
  at = WallClock::now();
  journal.Finish();
  times.finish = WallMs(at);
  return times;
}

constexpr int kDefaultSpeed = 30;

struct Row {
  std::string profile;
  std::string name;  // where the differences lie, the USB speed
  std::vector<double> off, on, eeprom, offWall, onWall, journal, create, appends;
  std::map<std::string, std::vector<double>> offParts, onParts;
  std::size_t records = 0;
  std::uint64_t journalBytes = 0;
  bool ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "bench-write-backup";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::remove_all(root);
  fs::create_directories(root);

  std::vector<Row> rows;
  try {
    for (const char* profile : {"family-2", "family-96"}) {
      const fs::path dir = root / profile;
      fs::create_directories(dir);
      Bytes a;
      {
        Bench bench(profile, dir / "program", kDefaultSpeed);
        std::uint64_t micros = 0;
        if (!bench.Run([](MainCommands& c) { return c.ReadEcu(); }, dir / "a.ktr", micros))
          throw std::runtime_error(std::string(profile) + ": Read ECU failed");
        a = LoadWholeFile(dir / "a.ktr").value_or(Bytes{});
      }
      for (const auto& [speed, where] :
           {std::pair{kDefaultSpeed, Where::FirstChunk}, std::pair{kDefaultSpeed, Where::LastChunk},
            std::pair{0, Where::FirstChunk}, std::pair{0, Where::LastChunk}}) {
        Row row;
        row.profile = profile;
        const fs::path b = dir / (where == Where::FirstChunk ? "b-first.ktr" : "b-last.ktr");
        row.name = std::string(where == Where::FirstChunk ? "first" : "last") + " 4 KB, speed " + std::to_string(speed);
        for (int run = 0; run < runs; ++run) {
          for (const bool on : {false, true}) {
            fs::remove_all(dir / "program");
            // The backups go beside the ECU files, into the folder the file was opened from.
            fs::remove_all(dir / "backups");
            Bench bench(profile, dir / "program", speed);
            if (run == 0 && !on && !fs::exists(b) && !MakeFileB(a, b, bench.Sim(), where))
              throw std::runtime_error(std::string(profile) + ": cannot make file B");
            bench.Commands().SetKeepBackup(on);
            std::uint64_t micros = 0;
            const auto wallStart = WallClock::now();
            const bool ok = bench.Run([](MainCommands& c) { return c.WriteEcu(); }, b, micros);
            (on ? row.onWall : row.offWall).push_back(WallMs(wallStart));
            (on ? row.on : row.off).push_back(static_cast<double>(micros) / 1e6);
            const auto log = bench.Ui().Log();
            const bool backupLine = std::any_of(log.begin(), log.end(), [](const BenchUi::Line& line) {
              return line.text.rfind(kParts[1], 0) == 0;
            });
            if (!ok || backupLine != on) {
              row.ok = false;
              std::fprintf(stderr, "%s, backup %s: Write ECU failed or its backup line is wrong; its log:\n", profile,
                           on ? "on" : "off");
              for (const auto& line : log) std::fprintf(stderr, "  %s\n", line.text.c_str());
            }
            // The last run's report with its modelled times, for a look at where the time goes.
            if (run == runs - 1) {
              const fs::path name = dir / (std::string(on ? "write-on-" : "write-off-") + std::to_string(speed) +
                                           (where == Where::FirstChunk ? "-first" : "-last") + ".log");
              if (FILE* out = std::fopen(name.c_str(), "w")) {
                for (const auto& line : log)
                  std::fprintf(out, "%12.6f %s\n", static_cast<double>(line.micros - bench.Started()) / 1e6,
                               line.text.c_str());
                std::fclose(out);
              }
            }
            for (const auto& [part, us] : PartsOf(log, bench.Started(), bench.Started() + micros))
              (on ? row.onParts : row.offParts)[part].push_back(us / 1e6);
            if (on) {
              const auto times = ReplayJournal(dir / "backups", dir / "replay");
              if (!times) {
                row.ok = false;
              } else {
                row.journal.push_back(times->create + times->appends + times->finish);
                row.create.push_back(times->create);
                row.appends.push_back(times->appends);
                row.records = times->records;
                row.journalBytes = times->bytes;
              }
            }
          }
          // The cost the backup may add: Read Serial EEPROM alone.
          fs::remove_all(dir / "program");
          Bench bench(profile, dir / "program", speed);
          std::uint64_t micros = 0;
          row.ok = bench.Run([](MainCommands& c) { return c.ReadSerial(); }, dir / "eeprom.e2p", micros) && row.ok;
          row.eeprom.push_back(static_cast<double>(micros) / 1e6);
        }
        rows.push_back(std::move(row));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  std::printf("Write ECU, B = A with 3 external sectors, 1 internal block and 1 EEPROM byte changed; %d runs, medians\n",
              runs);
  std::printf("folder: %s\n\n", root.c_str());
  std::printf("%-10s %-22s %10s %10s %10s %8s %8s %9s %8s %9s %9s %11s %8s %9s\n", "profile", "difference", "off s",
              "on s", "EEPROM s", "on-off", "ratio", "keep s", "ratio 2", "off wall", "on wall", "journal ms",
              "records", "bytes");
  bool within = true;
  for (const Row& row : rows) {
    const double off = Median(row.off), on = Median(row.on), eeprom = Median(row.eeprom);
    const double ratio = on / (off + eeprom);
    // The EEPROM's keep inside the job: what its part and the end after the backup line add.
    const auto part = [](const std::map<std::string, std::vector<double>>& parts, const std::string& prefix) {
      double sum = 0;
      for (const auto& [name, values] : parts)
        if (name.rfind(prefix, 0) == 0) sum += Median(values);
      return sum;
    };
    const double keep = part(row.onParts, kSerialPart) - part(row.offParts, kSerialPart) +
                        part(row.onParts, kAfterBackupLine) - part(row.offParts, kAfterBackupLine);
    within = within && ratio <= 1.05 && row.ok;
    std::printf("%-10s %-22s %10.3f %10.3f %10.3f %8.3f %8.4f %9.3f %8.4f %8.2fs %8.2fs %11.1f %8zu %9llu%s\n",
                row.profile.c_str(), row.name.c_str(), off, on, eeprom, on - off, ratio, keep, on / (off + keep),
                Median(row.offWall) / 1000, Median(row.onWall) / 1000, Median(row.journal),
                row.records, static_cast<unsigned long long>(row.journalBytes),
                !row.ok ? "  <-- FAILED" : ratio > 1.05 ? "  <-- over 1.05" : "");
  }
  std::printf("\nratio: on / (off + EEPROM read), goal <= 1.05; EEPROM read: Read Serial EEPROM's job alone.\n"
              "keep: what the serial EEPROM's part of the job gains with the backup on (its whole read before the "
              "first page); ratio 2: on / (off + keep).\n"
              "wall: the whole Write ECU run in the simulator. journal ms: wall time of the journal's creation, "
              "flushed appends and close, written again from the run's journal (create / appends below)\n");
  for (const Row& row : rows)
    std::printf("  %-10s %-22s create %8.2f ms   appends %8.2f ms\n", row.profile.c_str(), row.name.c_str(),
                Median(row.create), Median(row.appends));

  std::printf("\nmodelled seconds by part of the job (median)\n");
  for (const Row& row : rows) {
    std::printf("  %s, differences in the %s\n", row.profile.c_str(), row.name.c_str());
    std::map<std::string, bool> names;
    for (const auto& [part, v] : row.offParts) names[part] = true;
    for (const auto& [part, v] : row.onParts) names[part] = true;
    for (const auto& [part, unused] : names) {
      const auto median = [&](const std::map<std::string, std::vector<double>>& parts) {
        const auto it = parts.find(part);
        return it == parts.end() ? 0.0 : Median(it->second);
      };
      std::printf("    %-40s off %9.3f   on %9.3f   +%8.3f\n", part.c_str(), median(row.offParts),
                  median(row.onParts), median(row.onParts) - median(row.offParts));
    }
  }
  return within ? 0 : 2;
}
