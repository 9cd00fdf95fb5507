// Identification of the live target: the microcontroller, the external flash on its bus, the ECU
// family from the signature lists, the serial EEPROM that family carries, and the ECU's
// identity texts.

#include <algorithm>
#include <functional>
#include <vector>

#include "externalflash/ExternalFlashProbe.h"
#include "identification/EcuInfoReport.h"
#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "platform/TextUtil.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

namespace {

// A read for identification or for the information read. One that fails is tried once more after
// a recovery of the target, and the repeated read counts only when a second one agrees with it: a
// read that needed a retry is checked before it is believed. One that still fails is reported
// with its address (`where`), so that a family or a value it leaves unknown is not taken for
// absent.
bool ReadOnceMore(TUsb2bdm& usb, std::uint32_t length, const std::function<bool(std::uint8_t*)>& read,
                  std::uint8_t* buffer, const std::string& failure, ErrorRef error,
                  std::optional<ErrorRef>* reported) {
  if (read(buffer)) return true;
  bool ok = false;
  if (usb.RecoverTarget()) {
    usb.Notify(usb.Text().GetText(strings::RetryingTransfer));
    std::vector<std::uint8_t> again(length);
    ok = read(buffer) && read(again.data()) && std::equal(again.begin(), again.end(), buffer);
  }
  if (!ok) {
    usb.Notify(failure);
    if (reported != nullptr && !*reported) *reported = error;
  }
  return ok;
}

// The three memories of the target as the signature lists and information rules read them:
// 4096-byte chunks through the model and the chip driver, serial bytes with the read routine.
// `reported`, when given, takes the first error reported.
LiveReads TargetReads(TUsb2bdm& usb, std::optional<ErrorRef>* reported = nullptr) {
  LiveReads reads;
  const auto blockError = [&usb](std::uint32_t address) {
    return usb.Text().GetErrorText(errors::BlockRead) + ": 0x" + Hex8(address);
  };
  reads.intChunk = [&usb, blockError, reported](std::uint32_t address, std::uint8_t* buffer) {
    // A part without internal flash has nothing to read there (and nothing goes to the target).
    if (usb.Mcu == nullptr || !usb.Mcu->FlashSupported) return false;
    return ReadOnceMore(
        usb, kBlockSize, [&](std::uint8_t* into) { return usb.Mcu->ReadChunk(address, into); }, buffer,
        blockError(address), errors::BlockRead, reported);
  };
  reads.extChunk = [&usb, blockError, reported](std::uint32_t offset, std::uint8_t* buffer) {
    if (usb.ExtFlash == nullptr || !usb.ExtFlash->Found) return false;
    return ReadOnceMore(
        usb, kBlockSize, [&](std::uint8_t* into) { return usb.ExtFlash->ReadChunk(offset, into); }, buffer,
        blockError(usb.ExtFlash->BaseAddress + offset), errors::BlockRead, reported);
  };
  reads.serialRange = [&usb, reported](std::uint32_t address, std::uint32_t length, std::uint8_t* out) {
    return ReadOnceMore(
        usb, length, [&](std::uint8_t* into) { return usb.ReadSerialBytes(address, length, into); }, out,
        usb.Text().GetErrorText(errors::Reading) + ": 0x" + Hex4(address), errors::Reading, reported);
  };
  return reads;
}

}  // namespace

bool TUsb2bdm::IdentifyFamily(std::optional<ErrorRef>* reported) {
  const auto report = [&](ErrorRef error, const std::string& detail) {
    Notify(texts_.GetErrorText(error) + detail);
    if (reported != nullptr && !*reported) *reported = error;
  };
  FamilyIdentified = false;
  SerialPresent = false;
  TargetReady = false;
  Family = 0;
  if (!IsOpen()) return false;
  ReportLine("");

  ExtFlash.reset();
  Mcu.reset();
  Mcu = ProbeMicrocontroller(Link, Handle);
  const std::string version = ": 0x" + Hex8(Mcu->Pvr);
  if (Mcu->IsMpc500)
    Notify("MPC500 Family    " + texts_.GetText(strings::Version) + version);
  else
    report(errors::MpcVersion, version);
  const std::string partNumber = ": 0x" + Hex8(Mcu->Immr);
  if (!Mcu->Recognized) {
    report(errors::PartNumber, partNumber);
    return false;
  }
  TargetReady = true;
  Notify(Mcu->ModelName + "    " + texts_.GetText(strings::PartNumber) + partNumber);

  if (!Mcu->Part) return false;
  const McuPart mcu = *Mcu->Part;
  const McuPartFacts& path = PartFacts(mcu);
  if (path.reportsEpee) Notify(texts_.GetText(strings::EpeeStatus) + (Mcu->EpeeHigh ? ": 1" : ": 0"));

  ExtFlash = ProbeExternalFlash(mcu, Link, Handle);
  bool found = ExtFlash != nullptr && ExtFlash->Found;
  // A damaged reply can hide the chip (its device code read wrong): a board that cannot be used
  // without one probes it once more before it is declared missing.
  if (!found && path.needsExternalFlash) {
    ExtFlash = ProbeExternalFlash(mcu, Link, Handle);
    found = ExtFlash != nullptr && ExtFlash->Found;
  }
  SerialPresent = true;
  if (found) {
    Notify(texts_.GetText(strings::FlashIdentified) + ": " + ExtFlash->Name);
  } else if (path.needsExternalFlash) {
    Notify(texts_.GetText(strings::FlashNotIdentified));
    TargetReady = false;
    return false;
  } else {
    // The list for a board without external flash looks into the serial EEPROM once.
    SerialChipSelect = kSerialForSignatureTest.chipSelect;
    SerialSize = kSerialForSignatureTest.size;
  }

  Family = IdentifyLiveFamily(mcu, {found, found ? ExtFlash->Wiring : DataLines::Plain}, TargetReads(*this, reported));
  if (Family == 0 && !found) {
    // Neither a chip nor a family of the boards without one: the chip may have been hidden by a
    // damaged reply, so it is probed once more before the family counts as unknown.
    auto again = ProbeExternalFlash(mcu, Link, Handle);
    if (again != nullptr && again->Found) {
      ExtFlash = std::move(again);
      found = true;
      Notify(texts_.GetText(strings::FlashIdentified) + ": " + ExtFlash->Name);
      Family = IdentifyLiveFamily(mcu, {true, ExtFlash->Wiring}, TargetReads(*this, reported));
    }
  }
  const bool bySignature = Family != 0;
  if (!bySignature) Family = AssumedFamily;
  const SerialParameters serial = SerialParametersFor(mcu, Family, bySignature);
  SerialChipSelect = serial.chipSelect;
  SerialSize = serial.size;
  SerialPresent = serial.present;

  FamilyIdentified = Family != 0;
  return FamilyIdentified;
}

std::optional<ErrorRef> TUsb2bdm::ReadEcuInfo() {
  EcuInfo = {};
  InfoFound = {};
  InfoUnread = {};
  std::optional<ErrorRef> reported;
  EcuInfoResult info = ReadLiveEcuInfo(Family, TargetReads(*this, &reported));
  const std::vector<std::string> lines = EcuInfoReportLines(info, texts_);
  const std::vector<std::string> unread = EcuInfoUnreadLines(info, texts_);
  EcuInfo = std::move(info.values);
  InfoFound = info.found;
  InfoUnread = info.unread;
  if (!lines.empty() || !unread.empty()) {
    ReportLine("");
    for (const std::string& line : lines) Notify(line);
    for (const std::string& line : unread) Notify(line);
  }
  ReportLine("");
  return reported;
}

}  // namespace quorix
