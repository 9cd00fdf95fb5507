#pragma once
// What the six workers share: the run's prologue (cursor, start time, reconnect and
// re-identification, the report's opening lines), the loop conventions (progress per block and
// per 4096-byte chunk, stop requests between blocks), the generic flash block loops, the checksum
// and file lines, and the epilogue (time line, "OK" or "Failed", the outcome).
//
// A worker is created by RunMemoryJob with the adapter, its image and its options, runs once on
// the job's thread (Run) and hands its result back as the outcome; it sees the job's stop token.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "ecufile/BackupJournal.h"
#include "languages/TextCatalogue.h"
#include "usb2bdm/TUsb2bdm.h"
#include "workers/FlashLayout.h"
#include "workers/MemoryJob.h"

namespace quorix {

// "mm:ss" of an elapsed time: hours are not shown (61 minutes show as 01), a negative time as 00:00.
std::string FormatElapsed(std::chrono::system_clock::duration elapsed);

// Progress after chunk `chunk` (from 0) of a block of `chunks` chunks at `blockOffset`: the last
// chunk reaches the next block's start. A block of one chunk would divide by zero in
// chunk / (chunks - 1); it counts as done after its only chunk.
unsigned ChunkProgress(std::uint32_t blockSize, std::uint32_t chunk, std::uint32_t chunks, std::uint32_t blockOffset,
                       std::uint32_t total);

// position * 100 / total, 0 for an empty total.
unsigned Percent(std::uint64_t position, std::uint64_t total);

// Progress at byte `index` of `size`: index * 100 / (size - 1), so the last byte shows 100. A
// one-byte memory would divide by zero; it is at 100 at its only byte.
unsigned BytePercent(std::uint32_t index, std::uint32_t size);

class TWorker {
public:
  TWorker(TUsb2bdm& adapter, std::vector<std::uint8_t> data, const MemoryJobOptions& options, std::stop_token stop)
      : Adapter(adapter), Data(std::move(data)), options_(options), stop_(std::move(stop)) {}
  virtual ~TWorker() = default;
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // The worker's whole run on the calling thread, and how it ended.
  MemoryJobOutcome Run();
  // The record type of the worker's memory in the journal the options name.
  void KeepReplacedAs(std::uint16_t recordType) { journalMemory_ = recordType; }

  TUsb2bdm& Adapter;

protected:
  // The run itself; it ends on every path with End (through Finish or EndNotReady).
  virtual void Execute() = 0;
  // Asked to stop (the job's stop token)? Workers look between blocks.
  bool Terminated() const { return stop_.stop_requested(); }

  // The image: the one to program (in the microcontroller's view), or the one read; cleared when
  // the run fails.
  std::vector<std::uint8_t> Data;
  const MemoryJobOptions options_;

  // Background cursor, start time, Resync, PowerOn, IdentifyFamily. True when the ECU is ready and
  // is still of the family the command was started for: a reply lost while the chip or the
  // signatures are read again would otherwise change the family silently, and with it the serial
  // EEPROM's size and the family number Read ECU stores. A failed attempt is tried once more.
  bool Reconnect();
  // Resync, PowerOn, IdentifyFamily, once more after a failed attempt: true when the ECU is ready
  // and of `family`.
  bool IdentifyAgain(std::uint32_t family);
  // The ECU is not ready: "Failed" alone, Data cleared, default cursor, End(false).
  void EndNotReady();
  // [Busy := 1,] an empty line, the lamp on, the title, another empty line. The serial workers
  // set Busy only after their title.
  void OpenReport(const std::string& title, bool setBusy = true);
  // Busy and the report's progress := 0, [empty line,] time line, lamp off, 300 ms, "OK" or
  // "Failed" with Data cleared, default cursor, End(ok).
  void Finish(bool ok, bool programWorker);
  // The worker's last act on every path: the outcome's status (ok: it did all it was started for;
  // Stopped when it did not after a stop request).
  void End(bool ok);

  std::string Text(TextRef text) const;
  void Line(const std::string& text) { Adapter.Notify(text); }
  void Line(TextRef text) { Adapter.Notify(Text(text)); }
  // The error's line; the first one is the outcome's error.
  void ErrorLine(ErrorRef error);
  void BlankLine() { Adapter.ReportLine(""); }
  // Text + ": 0x" + eight hexadecimal digits.
  void BlockLine(TextRef text, std::uint32_t address);
  // The serial workers' per-byte report: progress, then text + ": 0x" + four hexadecimal digits
  // every 256 bytes, else a tick.
  void ByteLine(TextRef text, std::uint32_t index, std::uint32_t size);
  // Moves the gauges without a line.
  void Tick() { Adapter.Notify(""); }

  // The memory a worker works on: what a recovery puts back besides the link.
  enum class Memory { Flash, Serial };
  Memory memory_ = Memory::Flash;
  // After a failed step: the link and the development port recovered, the external chip in read
  // mode, the internal flash on its normal array with no sequence open, and for the serial workers
  // the EEPROM deselected. False when the target does not answer in step.
  bool RecoverTarget();
  // Runs `attempt`; when it fails for another reason than a stop request, the line "Retrying
  // Block at: 0x<where>" follows the failure's own error line, the target is recovered and
  // `attempt` runs once more from its start. One lost, damaged or late transfer does not fail a
  // job; a fault that persists fails the second attempt too.
  bool RetryOnce(const std::string& where, const std::function<bool()>& attempt);
  // One 4096-byte read of a memory, `read`, whose failure gives `error`'s line. A failed read is
  // tried once more after a recovery and then read a second time: the two reads must agree ("Reads
  // do not agree at" otherwise), so a block that needed a retry is checked before it is believed.
  bool ReadOnceMore(const std::string& where, const std::function<bool(std::uint8_t*)>& read, std::uint8_t* buffer,
                    ErrorRef error);

  // The options name a journal and the job has not kept everything it replaces yet.
  bool KeepingReplaced() const { return options_.journal != nullptr && !replacedKept_; }
  // Everything the job will erase is kept already (read whole before a bulk erase): the blocks'
  // tests keep nothing more.
  void ReplacedAllKept() { replacedKept_ = true; }
  // `content` at `offset` of the memory, as it was before the job (Previous) or tested equal to
  // the image (SameAsFile), on the disk before they return. A failure gives "File path error",
  // the journal's path and the reason, and false: the job ends before its next erase.
  bool KeepPrevious(std::uint32_t offset, std::span<const std::uint8_t> content);
  bool KeepSameAsFile(std::uint32_t offset, std::span<const std::uint8_t> imageBytes);
  // Reads `block` whole (every chunk read as a read job reads it) and keeps it as Previous.
  bool KeepWholeBlock(const FlashLayout& layout, const FlashBlock& block);

  // Before a block: progress to its start, then the stop request ("Terminated by user", false).
  bool EnterBlock(std::uint32_t offset, std::uint32_t total);
  bool StopRequested() const { return Terminated(); }

  // After a complete read: "File size error" (false) when `image` is not `size` bytes, else an
  // empty line, the checksum line (or "Checksum error", which does not fail) and an empty line.
  bool CheckReadImage(const std::vector<std::uint8_t>& image, std::size_t size);
  // The serial read sequence from byte 0 with a `text` line every 256 bytes: each byte goes to
  // `take`, which may end the read (false). "Reading error" when the EEPROM cannot be read
  // (`ready` false or a failed run). False at the first stop or error.
  bool ReadSerial(TextRef text, std::uint32_t size, bool ready, const std::function<bool(std::uint8_t)>& take);
  // "Saving: <FileName>" (the options') and the safe save of `image`; "File path error" on any
  // failure, and the previous file stays as it was.
  bool SaveToFile(const std::vector<std::uint8_t>& image);

  // Every block in turn (progress, stop request, "Reading Block at" line, the chunks) appended to
  // `into`; false at the first stop or read error.
  bool ReadFlash(const FlashLayout& layout, std::vector<std::uint8_t>& into);
  // "Writing Block at", progress to the block's start, `program` (false: "Block write error"), then
  // "Testing Block at" and the read back against `image`.
  bool WriteAndVerify(const FlashLayout& layout, const FlashBlock& block, const std::vector<std::uint8_t>& image,
                      const std::function<bool()>& program);
  // Every block in turn: progress and the stop request, "Testing Block at" and the read back against
  // `image` (skipped while `rewriteUntested` says the block is rewritten anyway), then `rewrite(index)`
  // for a block that differs. While KeepingReplaced, a block that differs is read to its end and
  // kept before its rewrite (one rewritten untested is read whole), one that tests equal is kept as
  // the image's. A rewrite that fails is tried once more after a recovery, from a new
  // test of what the block now holds; one that fails again ends the run with a line naming the
  // block when it is not left holding the new contents (`nameMore` adds what else the block took
  // with it). False at the first stop or failure.
  bool ProgramChangedBlocks(const FlashLayout& layout, const std::vector<std::uint8_t>& image,
                            const std::function<bool()>& rewriteUntested,
                            const std::function<bool(std::uint32_t index)>& rewrite,
                            const std::function<void(std::uint32_t index)>& nameMore = {});
  // After a rewrite of `block` failed for good: "Block left erased, not written, at" or "Block
  // contents uncertain at" when it does not read back as the new contents (or cannot be read).
  void NameBlockState(const FlashLayout& layout, const FlashBlock& block, const std::vector<std::uint8_t>& image);

private:
  // Reads `block` chunk by chunk (progress and a tick after each) and appends it to `into`.
  bool ReadFlashBlock(const FlashLayout& layout, const FlashBlock& block, std::vector<std::uint8_t>& into);
  enum class BlockTest { Equal, Differs, ReadFailed };
  // Reads `block` until the first byte that differs from `image` at the block's offset; with
  // `whole`, to its end, every chunk appended there. With `retryReads` a failed chunk read is
  // tried once more (ReadOnceMore); without, the caller's step is tried again whole.
  BlockTest TestFlashBlock(const FlashLayout& layout, const FlashBlock& block, const std::vector<std::uint8_t>& image,
                           bool retryReads, std::vector<std::uint8_t>* whole = nullptr);
  bool Kept(const JournalStatus& status);
  // Reads `block` back: "Block read error" or "Block write error" on the first fault.
  bool VerifyFlashBlock(const FlashLayout& layout, const FlashBlock& block, const std::vector<std::uint8_t>& image);

  std::chrono::system_clock::time_point started_{};
  std::stop_token stop_;
  JobStatus status_ = JobStatus::Failed;
  std::optional<ErrorRef> firstError_;
  std::uint16_t journalMemory_ = 0;
  bool replacedKept_ = false;
};

}  // namespace quorix
