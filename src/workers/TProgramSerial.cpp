#include "workers/TProgramSerial.h"

#include "communication/QueuedRun.h"
#include "platform/TextUtil.h"
#include "usb2bdm/SerialEeprom.h"

namespace quorix {

namespace {

// The EEPROM's write cycle after each page.
constexpr std::uint32_t kPageWriteMs = 20;

}  // namespace

bool SerialStatusAllowsWriting(std::uint8_t status) { return status == serial::kStatusWritable; }

void TProgramSerial::Execute() {
  memory_ = Memory::Serial;
  const bool ready = Reconnect();
  OpenReport(Text(strings::ProgrammingSerial), false);
  Adapter.Busy = 1;

  bool ok = true;
  // Identification ran again: the image must still fit the EEPROM found now.
  if (Data.size() != Adapter.SerialSize) {
    ErrorLine(errors::FileSize);
    ok = false;
  } else {
    // The EEPROM is rewritten whole: all of it kept before the first page (it holds the
    // immobiliser data).
    if (ready && KeepingReplaced() && !KeepWhole()) {
      Finish(false, true);
      return;
    }
    std::uint8_t status = 0;
    const auto readStatus = [&] {
      const bool enabled = Adapter.SpiWriteEnable();
      return Adapter.SpiReadStatus(status) && enabled;
    };
    // A status lost on the way is asked again once, after the write enable again.
    bool read = ready && readStatus();
    if (ready && !read && !StopRequested()) {
      Line(strings::RetryingTransfer);
      read = RecoverTarget() && readStatus();
    }
    // A status that rules writing out ends the job, so one damaged bit must not decide it: it is
    // read again, and a third time when the two readings differ.
    if (read && !SerialStatusAllowsWriting(status)) {
      const std::uint8_t first = status;
      if (readStatus() && status != first) {
        const std::uint8_t second = status;
        if (!readStatus() || (status != first && status != second)) status = first;
      } else {
        status = first;
      }
    }
    if (!read || !SerialStatusAllowsWriting(status)) {
      Line(strings::WriteProtected);
      ok = false;
    } else {
      ok = WritePages();
    }
    Adapter.SpiWriteDisable();
    if (ok) ok = Verify();
  }
  Finish(ok, true);
}

void TProgramSerial::SendByte(std::uint8_t value) {
  // SCK low then high with MOSI at the bit: the EEPROM samples on the rising edge.
  for (int bit = 7; bit >= 0; --bit) {
    const bool one = ((value >> bit) & 1) != 0;
    Store(one ? serial::kSthR5 : serial::kSthR3);
    Store(one ? serial::kSthR6 : serial::kSthR4);
  }
}

bool TProgramSerial::Select(bool select) {
  bool ok = Adapter.BdmExec(select ? serial::kSthR6 : serial::kSthR7);
  if (!generalPurposeSelect_) return ok;
  // The word write takes r2 and r3: point r2 back at the port and restore r3's port value.
  const std::uint32_t gp = select ? (gpData_ & ~serial::kGpChipSelect) : (gpData_ | serial::kGpChipSelect);
  ok = Adapter.WriteWord32(serial::kGpData, gp) && ok;
  ok = Adapter.BdmExec(ppc::MfsprR2Dpdr) && Adapter.BdmData(serial::kPortQs) && ok;
  return Adapter.BdmExec(ppc::MfsprR3Dpdr) && Adapter.BdmData(serial::kR3SckLow) && ok;
}

bool TProgramSerial::LoadPortRegisters() {
  const std::uint32_t deselected = Adapter.SerialChipSelect | serial::kMosi | serial::kSck;
  const std::pair<std::uint32_t, std::uint32_t> registers[] = {{ppc::MfsprR3Dpdr, serial::kR3SckLow},
                                                               {ppc::MfsprR4Dpdr, serial::kR4SckHigh},
                                                               {ppc::MfsprR5Dpdr, serial::kR5SckLowMosi},
                                                               {ppc::MfsprR6Dpdr, serial::kR6SckHighMosi},
                                                               {ppc::MfsprR7Dpdr, deselected}};
  bool ok = true;
  for (const auto& [load, value] : registers) ok = Adapter.BdmExec(load) && Adapter.BdmData(value) && ok;
  ok = Adapter.BdmExec(serial::kSthR7) && ok;
  generalPurposeSelect_ = Adapter.Family == serial::kGeneralPurposeFamily;
  if (generalPurposeSelect_) {
    ok = Adapter.ReadWord32(serial::kGpData, gpData_) && ok;
    ok = Select(false) && ok;
  }
  return ok;
}

bool TProgramSerial::WritePages() {
  const std::vector<std::uint8_t>& image = Data;
  const std::uint32_t size = Adapter.SerialSize;
  // r2 still points at the port from the status read's deselect; a recovery overwrites it (and
  // some port registers), so the load tried again after one points r2 at the port first.
  const auto pointAndLoad = [&] {
    return Adapter.BdmExec(ppc::MfsprR2Dpdr) && Adapter.BdmData(serial::kPortQs) && LoadPortRegisters();
  };
  bool loaded = LoadPortRegisters();
  if (!loaded && !StopRequested()) {
    Line(strings::RetryingTransfer);
    loaded = RecoverTarget() && pointAndLoad();
  }
  if (!loaded) {
    ErrorLine(errors::Write);
    return false;
  }

  for (std::uint32_t page = 0; page < size / serial::kPageBytes; ++page) {
    if (StopRequested()) {
      Line(strings::Terminated);
      return false;
    }
    const std::uint32_t first = page * serial::kPageBytes;
    bool again = false;
    // A page whose batch failed is written again whole: the port registers loaded again (a
    // recovery overwrites some), then the write enable, the address and its bytes.
    const bool written = RetryOnce(Hex4(first), [&] {
      if (again) {
        if (!pointAndLoad()) {
          ErrorLine(errors::Write);
          return false;
        }
      }
      again = true;
      // The page's frames go out as one batch, carried by the deselect below.
      QueuedRun run(Adapter);
      bool sent = Select(true);
      SendByte(serial::kWriteEnable);
      sent = Select(false) && sent;
      sent = Select(true) && sent;
      SendByte(serial::kWrite);
      SendByte(static_cast<std::uint8_t>(first >> 8));
      SendByte(static_cast<std::uint8_t>(first));
      for (std::uint32_t k = 0; k < serial::kPageBytes; ++k) {
        ByteLine(strings::WritingBlock, first + k, size);
        SendByte(image[first + k]);
      }
      run.Pause();
      // The deselect sends the batch and starts the EEPROM's write cycle.
      sent = Select(false) && sent;
      if (!sent) ErrorLine(errors::Write);
      return sent;
    });
    if (!written) {
      // The page may or may not have been written: it is named.
      Line(Text(strings::BlockUncertain) + ": 0x" + Hex4(first));
      return false;
    }
    Adapter.GetClock().Sleep(kPageWriteMs);
  }
  return true;
}

bool TProgramSerial::KeepWhole() {
  std::vector<std::uint8_t> previous;
  previous.reserve(Adapter.SerialSize);
  const bool read = ReadSerial(strings::KeepingReplacedAt, Adapter.SerialSize, true, [&](std::uint8_t byte) {
    previous.push_back(byte);
    return true;
  });
  return read && KeepPrevious(0, previous);
}

bool TProgramSerial::Verify() {
  const bool ready = IdentifyAgain(Adapter.Family);
  BlankLine();
  const std::vector<std::uint8_t>& image = Data;
  std::size_t next = 0;
  return ReadSerial(strings::TestingBlock, static_cast<std::uint32_t>(image.size()), ready, [&](std::uint8_t byte) {
    if (byte == image[next++]) return true;
    ErrorLine(errors::Verify);
    return false;
  });
}

}  // namespace quorix
