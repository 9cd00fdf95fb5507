#include "usb2bdm/TUsb2bdm.h"

#include <algorithm>
#include <cstdio>

#include "usb2bdm/LineRoutines.h"

namespace quorix {

namespace detail {

void CallbackRelay::OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) {
  if (auto* target = target_.load()) target->OnReport(busy, progress, progress2, text);
}

void CallbackRelay::AppendReportLine(const std::string& line) {
  if (auto* target = target_.load()) target->AppendReportLine(line);
}

void CallbackRelay::AppendToLastReportLine(const std::string& text) {
  if (auto* target = target_.load()) target->AppendToLastReportLine(text);
}

void CallbackRelay::SetLampBlinking(bool on) {
  if (auto* target = target_.load()) target->SetLampBlinking(on);
}

void CallbackRelay::SetStepProgress(unsigned percent) {
  if (auto* target = target_.load()) target->SetStepProgress(percent);
}

void CallbackRelay::SetCursor(CursorKind kind) {
  if (auto* target = target_.load()) target->SetCursor(kind);
}

bool CallbackRelay::AskYesNo(const std::string& text, const std::string& title) {
  auto* target = target_.load();
  return target ? target->AskYesNo(text, title) : false;
}

void CallbackRelay::JobEnded(const JobOutcome& outcome) {
  if (auto* target = target_.load()) target->JobEnded(outcome);
}

}  // namespace detail

namespace {

constexpr std::uint32_t kOpenDivisor = 8;  // 3 MHz / 8 = 375 kBd to the adapter's controller
constexpr std::uint32_t kInTransferSize = 16384;
constexpr std::uint8_t kLatencyMs = 1;
constexpr std::uint8_t kMaxSpeed = 100;
constexpr int kPowerOnDots = 10;
constexpr std::uint32_t kPowerOnDotMs = 400;

// The decimal digits of a serial number string ("FT5A1234" -> 51234), saturating rather than
// overflowing on a long one.
std::int32_t SerialDigits(const std::string& serial) {
  std::int64_t value = 0;
  for (const char c : serial) {
    if (c < '0' || c > '9') continue;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), 0x7FFFFFFF);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

TUsb2bdm::TUsb2bdm(D2xxApi& d2xx, Clock& clock, const Texts& texts)
    : CCommunication(AdapterLink{d2xx, clock, Relay, &DeviceHealth}, kInvalidHandle), texts_(texts) {
  // A step of identification or of the information read tried once more says so.
  DeviceHealth.onRetry = [this] { Notify(texts_.GetText(strings::RetryingTransfer)); };
}

TUsb2bdm::~TUsb2bdm() { Close(); }

bool TUsb2bdm::Open(const std::string& serialNumber) {
  if (IsOpen()) return false;
  FtHandle opened = kInvalidHandle;
  if (Link.d2xx.OpenEx(serialNumber, kFtOpenBySerialNumber, &opened) != kFtOk || opened == kInvalidHandle)
    return false;
  Handle = opened;

  // The device descriptor stands in for the adapter's own revision and serial number:
  // bcdDevice's major byte and the digits of the USB serial number string.
  AdapterRevision = -1;
  AdapterSerial = 0;
  FtDeviceInfo info;
  if (Link.d2xx.GetDeviceInfo(Handle, &info)) {
    AdapterRevision = info.bcdDevice >> 8;
    AdapterSerial = SerialDigits(info.serialNumber);
  }
  Notify(FirmwareRevisionLine());

  auto& d2xx = Link.d2xx;
  d2xx.ResetDevice(Handle);
  d2xx.SetDataCharacteristics(Handle, kFtBits8, kFtStopBits1, kFtParityNone);
  d2xx.SetFlowControl(Handle, kFtFlowNone, 0, 0);
  d2xx.SetDivisor(Handle, kOpenDivisor);
  d2xx.SetTimeouts(Handle, kStandingReadTimeoutMs, 0);
  d2xx.SetUSBParameters(Handle, kInTransferSize, 0);
  d2xx.Purge(Handle, kFtPurgeRx | kFtPurgeTx);
  d2xx.SetLatencyTimer(Handle, kLatencyMs);
  SetSpeed(0);
  return true;
}

std::string TUsb2bdm::FirmwareRevisionLine() const {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, ": V.%.2d    SN: %.4d", static_cast<int>(AdapterRevision),
                static_cast<int>(AdapterSerial));
  return texts_.GetText(strings::FirmwareRevision) + numbers;
}

bool TUsb2bdm::SetSpeed(std::uint8_t value) {
  if (!IsOpen()) return false;
  const std::uint8_t command[] = {cmdSetSpeed};
  const std::uint8_t speed[] = {std::min(value, kMaxSpeed)};
  WriteBytes(command);
  WriteBytes(speed);
  return ReadAcknowledge();
}

void TUsb2bdm::Close() {
  if (!IsOpen()) return;
  PowerOff();
  Link.d2xx.Close(Handle);
  Handle = kInvalidHandle;
}

void TUsb2bdm::Notify(const std::string& text) { Relay.OnReport(Busy.load(), reportProgress_.load(), 0, text); }

bool TUsb2bdm::PowerOn() {
  if (!IsOpen()) return false;
  const std::uint64_t faults = LinkFaults();
  bool ok = PowerOnOnce();
  if (LinkFaults() != faults) {
    // An acknowledge or reply that went astray: the target is not in debug mode yet, so only the
    // link is recovered, and the power-on starts again from its first routine.
    RecoverLink();
    if (DeviceHealth.onRetry) DeviceHealth.onRetry();
    ok = PowerOnOnce();
  }
  if (ok) MarkInStep();
  return ok;
}

bool TUsb2bdm::PowerOnOnce() {
  bool ok = LoadRoutine(routinePowerOn) && RunRoutine();
  if (ok) {
    // The supply settles for 4 s; the user sees a growing row of dots meanwhile.
    Relay.AppendReportLine("");
    for (int i = 0; i < kPowerOnDots; ++i) {
      Relay.AppendToLastReportLine(". ");
      Link.clock.Sleep(kPowerOnDotMs);
    }
    ok = LoadRoutine(routineEnterDebug) && RunRoutine();
    if (ok) ok = WriteWord32(siu::Sypcr, kSypcrWatchdogOff);
  }
  return ok;
}

bool TUsb2bdm::RecoverTarget() {
  if (!Recover()) return false;
  bool ok = true;
  if (ExtFlash) ok = ExtFlash->RestoreReadMode() && ok;
  if (Mcu) ok = Mcu->RestoreFlashState() && ok;
  return ok;
}

bool TUsb2bdm::InitLines() {
  if (!IsOpen()) return false;
  LoadRoutine(routineInitLines);
  return RunRoutine();
}

bool TUsb2bdm::PowerOff() {
  FamilyIdentified = false;
  TargetReady = false;
  SerialPresent = false;
  if (!IsOpen()) return false;
  ExtFlash.reset();
  Mcu.reset();
  const std::uint64_t faults = LinkFaults();
  LoadRoutine(routinePowerOff);
  const bool off = RunRoutine();
  if (LinkFaults() == faults) return off;
  // An acknowledge that went astray: the supply must surely go off, so once more.
  RecoverLink();
  return LoadRoutine(routinePowerOff) && RunRoutine();
}

}  // namespace quorix
