/*
 * Shared machinery for the memory jobs. Run calls the subclass's Execute, which reconnects, opens
 * a report, reads or programs, and ends through Finish or EndNotReady; Run then returns the
 * status, the first error and Data. Flash is read chunk by chunk through ReadOnceMore, which after
 * a failure recovers the target and accepts only two agreeing reads. ProgramChangedBlocks tests
 * each block against the image, journals the replaced contents when KeepingReplaced, rewrites
 * through a callback and tries once more before naming the block's state.
 */
#include "workers/TWorker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "ecufile/ImageChecksums.h"
#include "platform/FileIo.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "usb2bdm/SerialReadRoutine.h"

namespace quorix {

namespace {

constexpr std::uint32_t kClosingPauseMs = 300;

}  // namespace

// Only minutes and seconds are shown: minutes wrap at 60 and a negative span counts as zero. For
// example, 125 s and 3725 s both give "02:05".
std::string FormatElapsed(std::chrono::system_clock::duration elapsed) {
  const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld", (seconds / 60) % 60, seconds % 60);
  return text;
}

// A zero total gives 0 rather than a division by zero. The product is taken in 64 bits, so large
// positions do not overflow; for example, 50 of 200 gives 25.
unsigned Percent(std::uint64_t position, std::uint64_t total) {
  return total == 0 ? 0u : static_cast<unsigned>(position * 100 / total);
}

// Dividing by size-1 makes the last index report 100. With size 4, index 1 gives 33 and index 3
// gives 100; sizes 0 and 1 report 100 straight away.
unsigned BytePercent(std::uint32_t index, std::uint32_t size) {
  return size > 1 ? Percent(index, size - 1) : 100u;
}

// Spreads the block's bytes over its chunks so the last chunk counts the whole block. With
// blockSize 4096 and 4 chunks, chunk 1 adds 4096*1/3 = 1365 to blockOffset, and a single chunk
// counts all 4096.
unsigned ChunkProgress(std::uint32_t blockSize, std::uint32_t chunk, std::uint32_t chunks, std::uint32_t blockOffset,
                       std::uint32_t total) {
  const std::uint64_t within =
      chunks > 1 ? static_cast<std::uint64_t>(blockSize) * chunk / (chunks - 1) : static_cast<std::uint64_t>(blockSize);
  return Percent(within + blockOffset, total);
}

// Execute must reach End (through Finish or EndNotReady), since only End sets status_.
MemoryJobOutcome TWorker::Run() {
  Execute();
  MemoryJobOutcome outcome;
  outcome.status = status_;
  outcome.error = firstError_;
  outcome.Data = std::move(Data);
  return outcome;
}

// Starts the clock whose span Finish reports as the total time, so it has to run before Finish.
bool TWorker::Reconnect() {
  Adapter.Events().SetCursor(CursorKind::AppStart);
  started_ = Adapter.GetClock().Now();
  return IdentifyAgain(Adapter.Family);
}

// Succeeds only when the target is ready and reports the same family it was asked for. Each
// attempt does the whole resync, power-on and identification again.
bool TWorker::IdentifyAgain(std::uint32_t family) {
  const auto connect = [&] {
    Adapter.Resync();
    Adapter.PowerOn();
    Adapter.IdentifyFamily();
    return Adapter.TargetReady && Adapter.Family == family;
  };
  if (connect()) return true;
  // One failed transfer during the identification is not a different ECU: once more.
  if (StopRequested()) return false;
  Line(strings::RetryingTransfer);
  return connect();
}

// Used before a report is opened: it sends the failed notice without a total-time line or lamp
// changes.
void TWorker::EndNotReady() {
  Adapter.Notify(kRunFailed);
  Data.clear();
  Adapter.Events().SetCursor(CursorKind::Default);
  End(false);
}

void TWorker::End(bool ok) {
  // A failed run counts as Stopped when Terminated() is set, and as Failed otherwise.
  status_ = ok ? JobStatus::Ok : Terminated() ? JobStatus::Stopped : JobStatus::Failed;
}

void TWorker::OpenReport(const std::string& title, bool setBusy) {
  if (setBusy) Adapter.Busy = 1;
  BlankLine();
  Adapter.Events().SetLampBlinking(true);
  Line(title);
  BlankLine();
}

// Turns the lamp off and pauses before the result line. A failure clears Data, so Run never hands
// back a partial image.
void TWorker::Finish(bool ok, bool programWorker) {
  Adapter.Busy = 0;
  Adapter.SetReportProgress(0);
  if (programWorker) BlankLine();
  const auto elapsed = Adapter.GetClock().Now() - started_;
  Line(Text(strings::TotalTime) + ": " + FormatElapsed(elapsed) + " " + Text(strings::Seconds));
  Adapter.Events().SetLampBlinking(false);
  Adapter.GetClock().Sleep(kClosingPauseMs);
  if (ok) {
    Line(kRunOk);
  } else {
    Line(kRunFailed);
    Data.clear();
  }
  Adapter.Events().SetCursor(CursorKind::Default);
  End(ok);
}

std::string TWorker::Text(TextRef text) const { return Adapter.Text().GetText(text); }

// Only the first error is kept for the outcome; every error is still printed.
void TWorker::ErrorLine(ErrorRef error) {
  if (!firstError_) firstError_ = error;
  Line(Adapter.Text().GetErrorText(error));
}

void TWorker::BlockLine(TextRef text, std::uint32_t address) { Line(Text(text) + ": 0x" + Hex8(address)); }

// Prints an address line every 256 bytes (for example at 0x0000 and 0x0100) and a tick for each
// byte in between.
void TWorker::ByteLine(TextRef text, std::uint32_t index, std::uint32_t size) {
  Adapter.SetReportProgress(BytePercent(index, size));
  if (index % 256 == 0)
    Line(Text(text) + ": 0x" + Hex4(index));
  else
    Tick();
}

// Serial jobs also need the SPI port set up again and the chip deselected after the adapter
// recovers.
bool TWorker::RecoverTarget() {
  if (!Adapter.RecoverTarget()) return false;
  if (memory_ != Memory::Serial) return true;
  std::uint16_t portState = 0;
  return Adapter.SpiInit(portState) && Adapter.SpiSelect(false, portState);
}

// The attempt runs at most twice. The second run comes only after a recovery and not when a stop
// was requested.
bool TWorker::RetryOnce(const std::string& where, const std::function<bool()>& attempt) {
  if (attempt()) return true;
  if (StopRequested()) return false;
  Line(Text(strings::RetryingBlock) + ": 0x" + where);
  return RecoverTarget() && attempt();
}

// The buffer must hold kBlockSize bytes, since a retried read is compared over that length. A
// first good read is accepted as it is; after a failure, the recovered read must match a third
// read or the chunk fails.
bool TWorker::ReadOnceMore(const std::string& where, const std::function<bool(std::uint8_t*)>& read,
                           std::uint8_t* buffer, ErrorRef error) {
  if (read(buffer)) return true;
  ErrorLine(error);
  if (StopRequested()) return false;
  Line(Text(strings::RetryingBlock) + ": 0x" + where);
  if (!RecoverTarget() || !read(buffer)) {
    ErrorLine(error);
    return false;
  }
  std::array<std::uint8_t, kBlockSize> again{};
  if (!read(again.data())) {
    ErrorLine(error);
    return false;
  }
  if (std::equal(again.begin(), again.end(), buffer)) return true;
  Line(Text(strings::ReadsDisagree) + ": 0x" + where);
  ErrorLine(error);
  return false;
}

// Progress is updated before the stop check, so a stopped job still shows the block it reached.
bool TWorker::EnterBlock(std::uint32_t offset, std::uint32_t total) {
  Adapter.SetReportProgress(Percent(offset, total));
  if (!Terminated()) return true;
  Line(strings::Terminated);
  return false;
}

// A wrong size fails the job. A checksum mismatch is only reported: the image is still accepted
// and the function returns true.
bool TWorker::CheckReadImage(const std::vector<std::uint8_t>& image, std::size_t size) {
  if (image.size() != size) {
    ErrorLine(errors::FileSize);
    return false;
  }
  BlankLine();
  const ImageChecksums sums = ComputeImageChecksums(image);
  if (sums.ok)
    Line(FormatImageChecksums(sums));
  else
    ErrorLine(errors::Checksum);
  BlankLine();
  return true;
}

// Bytes go to take one at a time, and a false from take ends the read. With size 0, nothing is
// read and the result is true. When not ready, the first byte fails with an error.
bool TWorker::ReadSerial(TextRef text, std::uint32_t size, bool ready, const std::function<bool(std::uint8_t)>& take) {
  std::uint16_t portState = 0;
  // The routine, the port set up, READ from `address` (the routine is loaded again: a retry may
  // follow anything).
  const auto begin = [&](std::uint32_t address) {
    const bool loaded = Adapter.LoadRoutine(routineSerialRead);
    return Adapter.SerialReadBegin(static_cast<std::uint16_t>(address), portState) && loaded;
  };
  // The initial READ is retried once, and only when the target was ready.
  bool begun = begin(0);
  if (ready && !begun && !StopRequested()) {
    Line(strings::RetryingTransfer);
    begun = RecoverTarget() && begin(0);
  }
  ready = begun && ready;
  bool ok = true;
  for (std::uint32_t i = 0; ok && i < size; ++i) {
    ByteLine(text, i, size);
    if (StopRequested()) {
      Line(strings::Terminated);
      ok = false;
      break;
    }
    std::uint8_t byte = 0;
    bool read = ready && Adapter.SerialReadNext(byte);
    if (ready && !read) {
      ErrorLine(errors::Reading);
      if (StopRequested()) break;
      // A new READ from the byte's address, read twice: the two must agree. The second READ
      // goes on with the bytes after it.
      Line(Text(strings::RetryingBlock) + ": 0x" + Hex4(i));
      std::uint8_t again = 0;
      // The order matters: after recovery the byte is read into `again`, the chip is deselected,
      // and a second READ from the same address supplies `byte`. The reading then continues with
      // the bytes after it.
      read = RecoverTarget() && begin(i) && Adapter.SerialReadNext(again) && Adapter.SpiSelect(false, portState) &&
             begin(i) && Adapter.SerialReadNext(byte);
      if (read && again != byte) {
        Line(Text(strings::ReadsDisagree) + ": 0x" + Hex4(i));
        read = false;
      }
    }
    if (!read) {
      ErrorLine(errors::Reading);
      ok = false;
      break;
    }
    ok = take(byte);
  }
  // The chip is deselected on every exit path, including failures and stops.
  Adapter.SpiSelect(false, portState);
  return ok;
}

bool TWorker::SaveToFile(const std::vector<std::uint8_t>& image) {
  Line(Text(strings::Saving) + ": " + options_.FileName);
  const FileResult saved = SaveFileSafely(PathFromUtf8(options_.FileName), image);
  if (saved.ok) return true;
  ErrorLine(errors::FilePath);
  // The file and the system's reason, as after every file error.
  Line(options_.FileName + ": " + saved.error);
  return false;
}

// A journal failure is reported as a file error, with the path and the reason given by the
// journal.
bool TWorker::Kept(const JournalStatus& status) {
  if (status.ok) return true;
  ErrorLine(errors::FilePath);
  Line(PathToUtf8(status.path) + ": " + status.reason);
  return false;
}

bool TWorker::KeepPrevious(std::uint32_t offset, std::span<const std::uint8_t> content) {
  return Kept(options_.journal->AppendPrevious(journalMemory_, offset, content));
}

bool TWorker::KeepSameAsFile(std::uint32_t offset, std::span<const std::uint8_t> imageBytes) {
  return Kept(options_.journal->AppendSameAsFile(journalMemory_, offset, imageBytes));
}

// Reads the block fresh for the journal, because no test read ran for it.
bool TWorker::KeepWholeBlock(const FlashLayout& layout, const FlashBlock& block) {
  std::vector<std::uint8_t> previous;
  previous.reserve(block.size);
  return ReadFlashBlock(layout, block, previous) && KeepPrevious(block.offset, previous);
}

bool TWorker::ReadFlash(const FlashLayout& layout, std::vector<std::uint8_t>& into) {
  for (const FlashBlock& block : layout.blocks) {
    if (!EnterBlock(block.offset, layout.total)) return false;
    BlockLine(strings::ReadingBlock, block.address);
    if (!ReadFlashBlock(layout, block, into)) return false;
  }
  return true;
}

bool TWorker::WriteAndVerify(const FlashLayout& layout, const FlashBlock& block, const std::vector<std::uint8_t>& image,
                             const std::function<bool()>& program) {
  BlockLine(strings::WritingBlock, block.address);
  Adapter.SetReportProgress(Percent(block.offset, layout.total));
  Tick();
  if (!program()) {
    ErrorLine(errors::BlockWrite);
    return false;
  }
  BlockLine(strings::TestingBlock, block.address);
  return VerifyFlashBlock(layout, block, image);
}

// Only whole kBlockSize chunks are read, so a block smaller than kBlockSize adds nothing to
// `into`.
bool TWorker::ReadFlashBlock(const FlashLayout& layout, const FlashBlock& block, std::vector<std::uint8_t>& into) {
  std::array<std::uint8_t, kBlockSize> chunk{};
  const std::uint32_t chunks = block.size / kBlockSize;
  for (std::uint32_t c = 0; c < chunks; ++c) {
    const std::uint32_t offset = block.offset + c * kBlockSize;
    const auto read = [&](std::uint8_t* into) { return layout.readChunk(offset, into); };
    if (!ReadOnceMore(Hex8(block.address + c * kBlockSize), read, chunk.data(), errors::BlockRead)) return false;
    Adapter.SetReportProgress(ChunkProgress(block.size, c, chunks, block.offset, layout.total));
    Tick();
    into.insert(into.end(), chunk.begin(), chunk.end());
  }
  return true;
}

// Without `whole`, the test stops at the first differing chunk. With `whole`, every chunk is read
// so the block's previous contents are collected. Without retries, a failed read writes its own
// error line.
TWorker::BlockTest TWorker::TestFlashBlock(const FlashLayout& layout, const FlashBlock& block,
                                           const std::vector<std::uint8_t>& image, bool retryReads,
                                           std::vector<std::uint8_t>* whole) {
  std::array<std::uint8_t, kBlockSize> chunk{};
  const std::uint32_t chunks = block.size / kBlockSize;
  bool differs = false;
  for (std::uint32_t c = 0; c < chunks; ++c) {
    const std::uint32_t offset = block.offset + c * kBlockSize;
    const auto read = [&](std::uint8_t* into) { return layout.readChunk(offset, into); };
    if (retryReads ? !ReadOnceMore(Hex8(block.address + c * kBlockSize), read, chunk.data(), errors::BlockRead)
                   : !read(chunk.data())) {
      if (!retryReads) ErrorLine(errors::BlockRead);
      return BlockTest::ReadFailed;
    }
    Adapter.SetReportProgress(ChunkProgress(block.size, c, chunks, block.offset, layout.total));
    Tick();
    if (whole != nullptr) whole->insert(whole->end(), chunk.begin(), chunk.end());
    // The image must cover offset plus kBlockSize bytes for this comparison.
    if (!differs && !std::equal(chunk.begin(), chunk.end(), image.begin() + offset)) {
      differs = true;
      if (whole == nullptr) return BlockTest::Differs;
    }
  }
  return differs ? BlockTest::Differs : BlockTest::Equal;
}

bool TWorker::VerifyFlashBlock(const FlashLayout& layout, const FlashBlock& block,
                               const std::vector<std::uint8_t>& image) {
  switch (TestFlashBlock(layout, block, image, false)) {
    case BlockTest::Equal:
      return true;
    case BlockTest::Differs:
      ErrorLine(errors::BlockWrite);
      return false;
    case BlockTest::ReadFailed:
      return false;
  }
  return false;
}

// When rewriteUntested() is true, the test is skipped and the whole block is read for the journal.
// An equal block is journaled as matching the file and is not rewritten. nameMore runs only when a
// block's rewrite fails for good.
bool TWorker::ProgramChangedBlocks(const FlashLayout& layout, const std::vector<std::uint8_t>& image,
                                   const std::function<bool()>& rewriteUntested,
                                   const std::function<bool(std::uint32_t index)>& rewrite,
                                   const std::function<void(std::uint32_t index)>& nameMore) {
  for (std::uint32_t b = 0; b < layout.blocks.size(); ++b) {
    const FlashBlock& block = layout.blocks[b];
    if (!EnterBlock(block.offset, layout.total)) return false;
    const bool keep = KeepingReplaced();
    if (!rewriteUntested()) {
      BlockLine(strings::TestingBlock, block.address);
      std::vector<std::uint8_t> previous;
      const BlockTest test = TestFlashBlock(layout, block, image, true, keep ? &previous : nullptr);
      if (test == BlockTest::ReadFailed) return false;
      if (test == BlockTest::Equal) {
        if (keep && !KeepSameAsFile(block.offset, std::span(image).subspan(block.offset, block.size))) return false;
        continue;
      }
      if (keep && !KeepPrevious(block.offset, previous)) return false;
    } else if (keep && !KeepWholeBlock(layout, block)) {
      return false;
    }
    // A failed rewrite is retried only after a recovery, and a block found equal after that
    // recovery counts as done.
    if (rewrite(b)) continue;
    // Tried again from what the block holds now: a test, then erase, program and verify where it
    // is not the new contents yet.
    if (!StopRequested()) {
      Line(Text(strings::RetryingBlock) + ": 0x" + Hex8(block.address));
      if (RecoverTarget()) {
        BlockTest test = BlockTest::Differs;
        if (!rewriteUntested()) {
          BlockLine(strings::TestingBlock, block.address);
          test = TestFlashBlock(layout, block, image, false);
        }
        if (test == BlockTest::Equal || (test == BlockTest::Differs && rewrite(b))) continue;
      }
    }
    NameBlockState(layout, block, image);
    if (nameMore) nameMore(b);
    return false;
  }
  return true;
}

// A block whose bytes are all 0xFF is reported as left erased. A block that already holds the new
// contents gets no line.
void TWorker::NameBlockState(const FlashLayout& layout, const FlashBlock& block,
                             const std::vector<std::uint8_t>& image) {
  // Read back when the link allows it: the new contents need no line, an erased block says so, and
  // anything else (or nothing readable) is named as uncertain.
  bool known = RecoverTarget();
  bool isNew = known, erased = known;
  std::array<std::uint8_t, kBlockSize> chunk{};
  for (std::uint32_t at = 0; known && at < block.size; at += kBlockSize) {
    known = layout.readChunk(block.offset + at, chunk.data());
    if (!known) break;
    isNew = isNew && std::equal(chunk.begin(), chunk.end(), image.begin() + block.offset + at);
    erased = erased && std::all_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b == 0xFF; });
  }
  if (known && isNew) return;
  BlockLine(known && erased ? strings::BlockLeftErased : strings::BlockUncertain, block.address);
}

}  // namespace quorix
