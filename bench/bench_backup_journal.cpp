// What keeping a write job's replaced data costs in wall time: creating the journal (header,
// file and folder flushed) and appending the previous content of a sector of each size with its
// flush, beside the same bytes written without a flush; then a whole Write ECU's worth (every
// sector of a 1 MB external flash, every block of a 448 KB internal flash and its configuration
// block, a 4 KB serial EEPROM). A plain main: the jobs run round-robin so that the load of the
// shared machine falls on all alike, and the medians are printed.
//
//   bench_backup_journal [folder on the disk to measure] [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ecufile/BackupJournal.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/ChipTable.h"
#include "testkit/RandomBytes.h"

namespace {

using namespace quorix;
using Bytes = std::vector<std::uint8_t>;
using WallClock = std::chrono::steady_clock;

JournalHeader Header() {
  JournalHeader header;
  header.family = 2;
  header.memories = {{rtExternalFlash, 0x100000}, {rtInternalFlash, 0x71000}, {rtSerialEeprom, 4096}};
  header.writtenFile = "golf.ktr";
  header.startTime = 1767323045;
  header.date = "02/01/2026";
  header.time = "03:04:05";
  return header;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The same bytes written into an open file and handed to the system without a flush: what the
// write path costs alone.
double Unflushed(const std::filesystem::path& path, const std::vector<Bytes>& records) {
  FILE* file = std::fopen(path.c_str(), "wb");
  const auto start = WallClock::now();
  for (const Bytes& record : records) {
    std::fwrite(record.data(), 1, record.size(), file);
    std::fflush(file);
  }
  const double ms = std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
  std::fclose(file);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path() / "bench-journal";
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
  std::filesystem::create_directories(folder);

  const Bytes ext = testing::RandomBytes(0x100000, 1);
  const Bytes intFlash = testing::RandomBytes(0x71000, 2);
  const Bytes eeprom = testing::RandomBytes(4096, 3);
  struct Piece {
    std::uint16_t memory;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<Piece> job;
  for (std::uint32_t s = 0; s < SectorCountOf(kAm29BL802CSectors); ++s) {
    const SectorPlace place = FindSector(kAm29BL802CSectors, s);
    job.push_back({rtExternalFlash, place.offset, place.size});
  }
  for (std::uint32_t b = 0; b < 14; ++b) job.push_back({rtInternalFlash, b * 0x8000, 0x8000});
  job.push_back({rtInternalFlash, 0x70000, 0x1000});
  job.push_back({rtSerialEeprom, 0, 4096});
  const auto bytesOf = [&](const Piece& p) {
    const Bytes& image = p.memory == rtExternalFlash ? ext : p.memory == rtInternalFlash ? intFlash : eeprom;
    return std::span<const std::uint8_t>(image).subspan(p.offset, p.size);
  };

  const std::uint32_t sizes[] = {0x2000, 0x10000, 0x40000};
  std::vector<double> create, wholeJob, wholeUnflushed;
  std::vector<std::vector<double>> append(std::size(sizes)), unflushed(std::size(sizes));
  for (int round = 0; round < rounds; ++round) {
    {
      BackupJournal journal;
      const auto start = WallClock::now();
      const JournalStatus created = journal.Create(folder, Header());
      create.push_back(std::chrono::duration<double, std::milli>(WallClock::now() - start).count());
      if (!created) {
        std::fprintf(stderr, "%s: %s\n", created.path.c_str(), created.reason.c_str());
        return 1;
      }
      for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const auto at = WallClock::now();
        journal.AppendPrevious(rtExternalFlash, 0, std::span<const std::uint8_t>(ext).first(sizes[i]));
        append[i].push_back(std::chrono::duration<double, std::milli>(WallClock::now() - at).count());
        const Bytes record = EncodeJournalRecord(JournalRecordKind::Previous, rtExternalFlash, 0,
                                                 std::span<const std::uint8_t>(ext).first(sizes[i]));
        unflushed[i].push_back(Unflushed(folder / "unflushed.bin", {record}));
      }
      journal.Finish();
      std::filesystem::remove(journal.Path());
    }
    {
      BackupJournal journal;
      const auto start = WallClock::now();
      journal.Create(folder, Header());
      for (const Piece& piece : job) journal.AppendPrevious(piece.memory, piece.offset, bytesOf(piece));
      journal.Finish();
      wholeJob.push_back(std::chrono::duration<double, std::milli>(WallClock::now() - start).count());
      std::filesystem::remove(journal.Path());
      std::vector<Bytes> records = {EncodeJournalHeader(Header())};
      for (const Piece& piece : job)
        records.push_back(EncodeJournalRecord(JournalRecordKind::Previous, piece.memory, piece.offset, bytesOf(piece)));
      wholeUnflushed.push_back(Unflushed(folder / "unflushed.bin", records));
    }
  }
  std::filesystem::remove(folder / "unflushed.bin");

  std::printf("folder: %s, %d rounds, medians in ms of wall time\n", folder.c_str(), rounds);
  std::printf("%-44s %10.3f\n", "create (header, file and folder flushed)", Median(create));
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    std::printf("append %4u KB + flush %21s %10.3f   unflushed %8.3f   ratio %6.1f\n", sizes[i] / 1024, "",
                Median(append[i]), Median(unflushed[i]), Median(append[i]) / std::max(Median(unflushed[i]), 1e-6));
  std::printf("%-44s %10.3f   unflushed %8.3f   ratio %6.1f\n",
              "whole job: 9 sectors, 15 blocks, EEPROM", Median(wholeJob), Median(wholeUnflushed),
              Median(wholeJob) / std::max(Median(wholeUnflushed), 1e-6));
  return 0;
}
