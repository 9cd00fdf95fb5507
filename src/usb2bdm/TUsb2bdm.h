#pragma once
// The adapter driver: the one object through which everything reaches the adapter and the ECU.
// It owns the device handle, the power and identification state and, between identification and
// power-off, the microcontroller model Mcu and the external flash driver ExtFlash: the target's
// facts. It speaks the adapter protocol itself (it is a command channel like the models, with its
// own frame queue). Jobs take their inputs and hand back their results as call parameters
// (workers/MemoryJob.h), never through the driver.
//
// Threads: the main thread and at most one job use it, never at the same time; exclusivity rests
// on Busy and the commands' one job thread. Reports go out through the callbacks set with
// SetCallbacks, from whichever thread drives the adapter.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usb2bdm/AdapterCallbacks.h"
#include "communication/CCommunication.h"
#include "externalflash/CExternalFlash.h"
#include "identification/EcuInfo.h"
#include "languages/Texts.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix {

namespace detail {
// Forwards to the callbacks currently set; held before the CCommunication base is built so the
// models and the base can keep a reference that never changes.
class CallbackRelay final : public AdapterCallbacks {
public:
  void SetTarget(AdapterCallbacks* target) { target_.store(target); }
  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override;
  void AppendReportLine(const std::string& line) override;
  void AppendToLastReportLine(const std::string& text) override;
  void SetLampBlinking(bool on) override;
  void SetStepProgress(unsigned percent) override;
  void SetCursor(CursorKind kind) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  void JobEnded(const JobOutcome& outcome) override;

private:
  std::atomic<AdapterCallbacks*> target_{nullptr};
};

struct RelayHolder {
  CallbackRelay Relay;
  LinkHealth DeviceHealth;
};
}  // namespace detail

// The USB serial number string of the adapter.
inline constexpr const char* kAdapterSerialNumber = "DAVAVADU";

class TUsb2bdm : private detail::RelayHolder, public CCommunication {
public:
  TUsb2bdm(D2xxApi& d2xx, Clock& clock, const Texts& texts);
  ~TUsb2bdm() override;  // Close

  // OnReport and the other window-side effects; nullptr = nobody listens.
  void SetCallbacks(AdapterCallbacks* callbacks) { Relay.SetTarget(callbacks); }
  AdapterCallbacks& Events() { return Relay; }
  const Texts& Text() const { return texts_; }
  Clock& GetClock() { return Link.clock; }
  const AdapterLink& GetLink() const { return Link; }

  // --- device ---
  // Open reports FirmwareRevisionLine first.
  bool Open(const std::string& serialNumber);
  // "Firmware Revision: V.03    SN: 0042": the adapter's revision and serial number as Open
  // found them (Clear Screen shows it again).
  std::string FirmwareRevisionLine() const;
  bool SetSpeed(std::uint8_t value);
  void Close();
  // OnReport with Busy and the report's progress.
  void Notify(const std::string& text);
  // The overall progress (CGaugeSave) the next reports carry: the running worker's.
  void SetReportProgress(unsigned percent) { reportProgress_.store(percent); }
  // A line put into the report directly (the workers' and identification's empty lines).
  void ReportLine(const std::string& line) { Relay.AppendReportLine(line); }

  // --- target control ---
  // Supply on, debug mode, watchdog off; tried once more after a link fault (a lost or damaged
  // acknowledge), from the supply on.
  bool PowerOn();
  bool InitLines();
  // Identification state cleared, supply off (once more after a lost or damaged acknowledge).
  bool PowerOff();
  // After a failed exchange: the link and the development port recovered (Recover), then the
  // external chip back in read mode and the internal flash on its normal array with no program or
  // erase sequence open. False when the target does not answer in step.
  bool RecoverTarget();

  // --- identification and ECU information ---
  // `reported`, when given, takes the first error it reported.
  bool IdentifyFamily(std::optional<ErrorRef>* reported = nullptr);
  std::uint32_t IdentifyFamilyFromImages(const std::vector<std::uint8_t>& ext, const std::vector<std::uint8_t>& intFlash,
                                         const std::vector<std::uint8_t>& ser);
  std::string FamilyName() const;
  bool IsEdc16ExternalFlash() const;
  // External flash images are kept decoded: the option (edc16View) is set and the chip sits behind
  // the EDC16 wiring.
  bool Edc16TransformApplies(bool edc16View) const { return edc16View && IsEdc16ExternalFlash(); }
  // The information lines of the identified ECU; the error it reported on the way, if any.
  std::optional<ErrorRef> ReadEcuInfo();
  void ExtractEcuInfoFromImages(std::uint32_t family, const std::vector<std::uint8_t>& ext,
                                const std::vector<std::uint8_t>& intFlash, const std::vector<std::uint8_t>& ser,
                                EcuInfoFound& found, quorix::EcuInfo& values);

  // --- serial EEPROM access through the microcontroller's port pins (usb2bdm/SerialEeprom.h) ---
  // portState mirrors the port QS data register. The results of SpiInit, SpiSelect,
  // SpiTransferBit and SpiSendByte tell whether every BDM exchange succeeded; r1..r3 are scratch
  // and r2 is left on the port.
  bool SpiInit(std::uint16_t& portState);
  bool SpiSelect(bool select, std::uint16_t& portState);
  bool SpiTransferBit(bool bit, bool& inBit, std::uint16_t& portState);
  // Eight SpiTransferBit, most significant bit first.
  bool SpiSendByte(std::uint8_t value, std::uint16_t& portState);
  bool SpiReadStatus(std::uint8_t& status);
  // A one-byte command in its own selection: true when every exchange went through.
  bool SpiWriteEnable();
  bool SpiWriteDisable();

  // Reading with the adapter's read routine, one run per byte. A reader loads the routine once
  // (LoadRoutine(routineSerialRead)), starts a READ with SerialReadBegin, takes the bytes with
  // SerialReadNext and ends with SpiSelect(false, portState).
  // SerialReadBegin: SpiInit, select, READ and the 16-bit address bit by bit, r3 := 0, r4 := 4.
  bool SerialReadBegin(std::uint16_t address, std::uint16_t& portState);
  // One routine run (1000 ms time-out): true with the byte when the byte and 'U' came.
  bool SerialReadNext(std::uint8_t& value);
  // The whole sequence for `length` bytes from `address` into `out`: load, begin, the bytes,
  // deselect. `beforeByte(i)` runs before byte i is read; returning false ends the read (false).
  // False at the first failed step; the bytes not read are left as they were.
  bool ReadSerialBytes(std::uint32_t address, std::uint32_t length, std::uint8_t* out,
                       const std::function<bool(std::uint32_t index)>& beforeByte = {});

  // --- job ends (AdapterCallbacks::JobEnded) ---
  // Ends the current job with its outcome: the job's last call.
  void EndJob(const JobOutcome& outcome) { Relay.JobEnded(outcome); }
  void EndJob(bool ok) { EndJob(JobOutcome::FromVerdict(ok)); }

  // A memory job works on the target (set from its title to its time line).
  std::atomic<int> Busy{0};
  // ON's start: no family assumed, nothing known of an earlier ECU's information (its values must
  // not reach this one's file when no extraction runs).
  void ForgetEcuInfo() {
    AssumedFamily = 0;
    EcuInfo = {};
    InfoUnread = {};
  }
  // The family the user chose for a ready part whose signatures name none; identification (the
  // workers' reconnection too) takes it.
  void AssumeFamily(std::uint32_t family) { AssumedFamily = family; }
  std::uint32_t AssumedFamily = 0;
  std::uint32_t Family = 0;
  bool FamilyIdentified = false;
  bool TargetReady = false;
  bool ImageIsEdc16 = false;
  bool ImageIsMpc56x = false;
  bool ImageTransformable = true;
  bool ImageIsSiemens = false;
  std::uint16_t SerialChipSelect = 0;
  std::uint32_t SerialSize = 8192;
  std::int32_t AdapterRevision = 1;
  std::int32_t AdapterSerial = 0;
  quorix::EcuInfo EcuInfo;
  // The found flags of ReadEcuInfo: [0] anything found, [i] value i of EcuInfo (InfoField).
  EcuInfoFound InfoFound{};
  // The values ReadEcuInfo could not read (their bytes failed to read twice): [0] any.
  EcuInfoFound InfoUnread{};
  bool SerialPresent = false;
  std::unique_ptr<CExternalFlash> ExtFlash;
  std::unique_ptr<CMicrocontroller> Mcu;

private:
  bool PowerOnOnce();

  const Texts& texts_;
  std::atomic<unsigned> reportProgress_{0};
};

}  // namespace quorix
