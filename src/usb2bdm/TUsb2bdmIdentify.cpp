// Identification of the live target: the microcontroller, the external flash on its bus, the ECU
// family from the signature lists, the serial EEPROM that family carries, and the ECU's
// identity texts.

#include "externalflash/ExternalFlashProbe.h"
#include "identification/EcuInfoReport.h"
#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"
#include "platform/TextUtil.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

namespace {

// The three memories of the target as the signature lists and information rules read them:
// 4096-byte chunks through the model and the chip driver, serial bytes with the read routine.
// `reported`, when given, takes the error reported.
LiveReads TargetReads(TUsb2bdm& usb, bool reportSerialErrors, std::optional<ErrorRef>* reported = nullptr) {
  LiveReads reads;
  reads.intChunk = [&usb](std::uint32_t address, std::uint8_t* buffer) {
    return usb.Mcu != nullptr && usb.Mcu->ReadChunk(address, buffer);
  };
  reads.extChunk = [&usb](std::uint32_t offset, std::uint8_t* buffer) {
    return usb.ExtFlash != nullptr && usb.ExtFlash->ReadChunk(offset, buffer);
  };
  reads.serialRange = [&usb, reportSerialErrors, reported](std::uint32_t address, std::uint32_t length,
                                                           std::uint8_t* out) {
    const bool ok = usb.ReadSerialBytes(address, length, out);
    if (!ok && reportSerialErrors) {
      usb.Notify(usb.Text().GetErrorText(errors::Reading));
      if (reported != nullptr && !*reported) *reported = errors::Reading;
    }
    return ok;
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
  const bool found = ExtFlash != nullptr && ExtFlash->Found;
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

  Family = IdentifyLiveFamily(mcu, {found, found ? ExtFlash->Wiring : DataLines::Plain}, TargetReads(*this, false));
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
  std::optional<ErrorRef> reported;
  EcuInfoResult info = ReadLiveEcuInfo(Family, TargetReads(*this, true, &reported));
  const std::vector<std::string> lines = EcuInfoReportLines(info, texts_);
  EcuInfo = std::move(info.values);
  InfoFound = info.found;
  if (!lines.empty()) {
    ReportLine("");
    for (const std::string& line : lines) Notify(line);
  }
  ReportLine("");
  return reported;
}

}  // namespace quorix
