#include "workers/TWorker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "ecufile/ImageChecksums.h"
#include "platform/FileIo.h"
#include "platform/TextUtil.h"
#include "usb2bdm/SerialReadRoutine.h"

namespace quorix {

namespace {

constexpr std::uint32_t kClosingPauseMs = 300;

}  // namespace

std::string FormatElapsed(std::chrono::system_clock::duration elapsed) {
  const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld", (seconds / 60) % 60, seconds % 60);
  return text;
}

unsigned Percent(std::uint64_t position, std::uint64_t total) {
  return total == 0 ? 0u : static_cast<unsigned>(position * 100 / total);
}

unsigned BytePercent(std::uint32_t index, std::uint32_t size) {
  return size > 1 ? Percent(index, size - 1) : 100u;
}

unsigned ChunkProgress(std::uint32_t blockSize, std::uint32_t chunk, std::uint32_t chunks, std::uint32_t blockOffset,
                       std::uint32_t total) {
  const std::uint64_t within =
      chunks > 1 ? static_cast<std::uint64_t>(blockSize) * chunk / (chunks - 1) : static_cast<std::uint64_t>(blockSize);
  return Percent(within + blockOffset, total);
}

bool TWorker::Reconnect() {
  Adapter.Events().SetCursor(CursorKind::AppStart);
  started_ = Adapter.GetClock().Now();
  const std::uint32_t family = Adapter.Family;
  Adapter.Resync();
  Adapter.PowerOn();
  Adapter.IdentifyFamily();
  return Adapter.TargetReady && Adapter.Family == family;
}

void TWorker::EndNotReady() {
  Adapter.Notify(kRunFailed);
  Adapter.Data.clear();
  Adapter.Events().SetCursor(CursorKind::Default);
  End(false);
}

void TWorker::End(bool ok) {
  Adapter.WorkerDone.Set();
  if (endsJob_) Adapter.EndJob(ok);
}

void TWorker::OpenReport(const std::string& title, bool setBusy) {
  if (setBusy) Adapter.Busy = 1;
  BlankLine();
  Adapter.Events().SetLampBlinking(true);
  Line(title);
  BlankLine();
}

void TWorker::Finish(bool ok, bool programWorker) {
  Adapter.Busy = 0;
  Adapter.Progress = 0;
  Adapter.Progress2 = 0;
  if (programWorker) BlankLine();
  const auto elapsed = Adapter.GetClock().Now() - started_;
  Line(Text(strings::TotalTime) + ": " + FormatElapsed(elapsed) + " " + Text(strings::Seconds));
  Adapter.Events().SetLampBlinking(false);
  Adapter.GetClock().Sleep(kClosingPauseMs);
  if (ok) {
    Line(kRunOk);
  } else {
    Line(kRunFailed);
    Adapter.Data.clear();
  }
  Adapter.Events().SetCursor(CursorKind::Default);
  End(ok);
}

std::string TWorker::Text(TextRef text) const { return Adapter.Text().GetText(text); }

void TWorker::ErrorLine(ErrorRef error) { Line(Adapter.Text().GetErrorText(error)); }

void TWorker::BlockLine(TextRef text, std::uint32_t address) { Line(Text(text) + ": 0x" + Hex8(address)); }

void TWorker::ByteLine(TextRef text, std::uint32_t index, std::uint32_t size) {
  Adapter.Progress = BytePercent(index, size);
  if (index % 256 == 0)
    Line(Text(text) + ": 0x" + Hex4(index));
  else
    Tick();
}

bool TWorker::EnterBlock(std::uint32_t offset, std::uint32_t total) {
  Adapter.Progress = Percent(offset, total);
  if (!Terminated()) return true;
  Line(strings::Terminated);
  return false;
}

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

bool TWorker::ReadSerial(TextRef text, std::uint32_t size, bool ready, const std::function<bool(std::uint8_t)>& take) {
  ready = Adapter.LoadRoutine(routineSerialRead) && ready;
  std::uint16_t portState = 0;
  ready = Adapter.SerialReadBegin(0, portState) && ready;
  bool ok = true;
  for (std::uint32_t i = 0; ok && i < size; ++i) {
    ByteLine(text, i, size);
    if (StopRequested()) {
      Line(strings::Terminated);
      ok = false;
      break;
    }
    std::uint8_t byte = 0;
    if (!ready || !Adapter.SerialReadNext(byte)) {
      ErrorLine(errors::Reading);
      ok = false;
      break;
    }
    ok = take(byte);
  }
  Adapter.SpiSelect(false, portState);
  return ok;
}

bool TWorker::SaveToFile(const std::vector<std::uint8_t>& image) {
  Line(Text(strings::Saving) + ": " + Adapter.FileName);
  if (SaveFileSafely(std::filesystem::path(Adapter.FileName), image).ok) return true;
  ErrorLine(errors::FilePath);
  return false;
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
  Adapter.Progress = Percent(block.offset, layout.total);
  Tick();
  if (!program()) {
    ErrorLine(errors::BlockWrite);
    return false;
  }
  BlockLine(strings::TestingBlock, block.address);
  return VerifyFlashBlock(layout, block, image);
}

bool TWorker::ReadFlashBlock(const FlashLayout& layout, const FlashBlock& block, std::vector<std::uint8_t>& into) {
  std::array<std::uint8_t, kBlockSize> chunk{};
  const std::uint32_t chunks = block.size / kBlockSize;
  for (std::uint32_t c = 0; c < chunks; ++c) {
    if (!layout.readChunk(block.offset + c * kBlockSize, chunk.data())) {
      ErrorLine(errors::BlockRead);
      return false;
    }
    Adapter.Progress = ChunkProgress(block.size, c, chunks, block.offset, layout.total);
    Tick();
    into.insert(into.end(), chunk.begin(), chunk.end());
  }
  return true;
}

TWorker::BlockTest TWorker::TestFlashBlock(const FlashLayout& layout, const FlashBlock& block,
                                           const std::vector<std::uint8_t>& image) {
  std::array<std::uint8_t, kBlockSize> chunk{};
  const std::uint32_t chunks = block.size / kBlockSize;
  for (std::uint32_t c = 0; c < chunks; ++c) {
    const std::uint32_t offset = block.offset + c * kBlockSize;
    if (!layout.readChunk(offset, chunk.data())) {
      ErrorLine(errors::BlockRead);
      return BlockTest::ReadFailed;
    }
    Adapter.Progress = ChunkProgress(block.size, c, chunks, block.offset, layout.total);
    Tick();
    if (!std::equal(chunk.begin(), chunk.end(), image.begin() + offset)) return BlockTest::Differs;
  }
  return BlockTest::Equal;
}

bool TWorker::VerifyFlashBlock(const FlashLayout& layout, const FlashBlock& block,
                               const std::vector<std::uint8_t>& image) {
  switch (TestFlashBlock(layout, block, image)) {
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

bool TWorker::ProgramChangedBlocks(const FlashLayout& layout, const std::vector<std::uint8_t>& image,
                                   const std::function<bool()>& rewriteUntested,
                                   const std::function<bool(std::uint32_t index)>& rewrite) {
  for (std::uint32_t b = 0; b < layout.blocks.size(); ++b) {
    const FlashBlock& block = layout.blocks[b];
    if (!EnterBlock(block.offset, layout.total)) return false;
    bool differs = true;
    if (!rewriteUntested()) {
      BlockLine(strings::TestingBlock, block.address);
      const BlockTest test = TestFlashBlock(layout, block, image);
      if (test == BlockTest::ReadFailed) return false;
      differs = test == BlockTest::Differs;
    }
    if (differs && !rewrite(b)) return false;
  }
  return true;
}

}  // namespace quorix
