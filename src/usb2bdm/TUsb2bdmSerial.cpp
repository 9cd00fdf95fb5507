// The serial EEPROM on the microcontroller's port QS pins, bit-banged over BDM: one port write
// per clock edge from the host, or one adapter routine run per byte for reads.

#include "usb2bdm/SerialEeprom.h"
#include "usb2bdm/SerialReadRoutine.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

namespace {

// Read-modify-write of one bit of a 32-bit register.
bool ChangeBit(CCommunication& channel, std::uint32_t address, std::uint32_t bit, bool set) {
  std::uint32_t value = 0;
  if (!channel.ReadWord32(address, value)) return false;
  return channel.WriteWord32(address, set ? (value | bit) : (value & ~bit));
}

// r3/r4 hold the port values of the two clock edges for the read steps; r2 still points at the
// port from the last port write.
bool LoadReadRegisters(CCommunication& channel) {
  bool ok = channel.BdmExec(ppc::MfsprR3Dpdr) && channel.BdmData(serial::kR3SckLow);
  return channel.BdmExec(ppc::MfsprR4Dpdr) && channel.BdmData(serial::kR4SckHigh) && ok;
}

// Port set up, chip selected, the command byte sent; every step is taken even after a failure.
bool SelectAndSend(TUsb2bdm& usb, std::uint8_t command, std::uint16_t& portState) {
  bool ok = usb.SpiInit(portState);
  ok = usb.SpiSelect(true, portState) && ok;
  return usb.SpiSendByte(command, portState) && ok;
}

// A one-byte command in its own selection; the EEPROM acts on it when chip select rises.
bool SendCommandAlone(TUsb2bdm& usb, std::uint8_t command) {
  std::uint16_t portState = 0;
  const bool sent = SelectAndSend(usb, command, portState);
  return usb.SpiSelect(false, portState) && sent;
}

}  // namespace

bool TUsb2bdm::SpiInit(std::uint16_t& portState) {
  portState = static_cast<std::uint16_t>(SerialChipSelect | serial::kMosi | serial::kSck);
  bool ok = true;
  if (Family == serial::kGeneralPurposeFamily) {
    ok = ChangeBit(*this, serial::kGpControl, serial::kGpOutput, true) && ok;
    ok = ChangeBit(*this, serial::kGpData, serial::kGpChipSelect, true) && ok;
  }
  ok = WriteWord16(serial::kPortQsPinsDirection, portState) && ok;
  ok = WriteWord16(serial::kPortQs, portState) && ok;
  return ok;
}

bool TUsb2bdm::SpiSelect(bool select, std::uint16_t& portState) {
  bool ok = true;
  if (Family == serial::kGeneralPurposeFamily) ok = ChangeBit(*this, serial::kGpData, serial::kGpChipSelect, !select);
  portState = static_cast<std::uint16_t>(select ? (portState & ~SerialChipSelect) : (portState | SerialChipSelect));
  return WriteWord16(serial::kPortQs, portState) && ok;
}

bool TUsb2bdm::SpiTransferBit(bool bit, bool& inBit, std::uint16_t& portState) {
  portState = static_cast<std::uint16_t>((portState & ~(serial::kMosi | serial::kSck)) | (bit ? serial::kMosi : 0));
  bool ok = WriteWord16(serial::kPortQs, portState);
  std::uint16_t read = 0;
  // The pins we drive read back as written; anything else is a corrupted exchange, and taking
  // it as the new state would move the chip select behind our back.
  const std::uint16_t driven = serial::kMosi | serial::kSck | SerialChipSelect;
  if (ReadWord16(serial::kPortQs, read) && (read & driven) == (portState & driven)) {
    portState = read;
  } else {
    ok = false;
  }
  inBit = (portState & serial::kMiso) != 0;
  portState = static_cast<std::uint16_t>(portState | serial::kSck);
  return WriteWord16(serial::kPortQs, portState) && ok;
}

bool TUsb2bdm::SpiSendByte(std::uint8_t value, std::uint16_t& portState) {
  bool ok = true;
  bool ignored = false;
  for (int bit = 7; bit >= 0; --bit) ok = SpiTransferBit(((value >> bit) & 1) != 0, ignored, portState) && ok;
  return ok;
}

bool TUsb2bdm::SpiReadStatus(std::uint8_t& status) {
  std::uint16_t portState = 0;
  bool ok = SelectAndSend(*this, serial::kReadStatus, portState);
  ok = LoadReadRegisters(*this) && ok;
  // The read step of the adapter's routine, from the host: clock low, read the port into DPDR,
  // clock high while DPDR shifts out.
  std::uint8_t value = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t port = 0;
    ok = BdmExec(serial::kSthR3) && ok;
    ok = BdmExec(ppc::LhzR1R2) && ok;
    ok = BdmExec(ppc::MtsprDpdrR1) && ok;
    ok = BdmExec(serial::kSthR4, port) && ok;
    value = static_cast<std::uint8_t>((value << 1) | (port & serial::kMiso));
  }
  ok = SpiSelect(false, portState) && ok;
  status = value;
  return ok;
}

bool TUsb2bdm::SpiWriteEnable() { return SendCommandAlone(*this, serial::kWriteEnable); }

bool TUsb2bdm::SpiWriteDisable() { return SendCommandAlone(*this, serial::kWriteDisable); }

bool TUsb2bdm::SerialReadBegin(std::uint16_t address, std::uint16_t& portState) {
  bool ok = SelectAndSend(*this, serial::kRead, portState);
  ok = SpiSendByte(static_cast<std::uint8_t>(address >> 8), portState) && ok;
  ok = SpiSendByte(static_cast<std::uint8_t>(address), portState) && ok;
  return LoadReadRegisters(*this) && ok;
}

bool TUsb2bdm::SerialReadNext(std::uint8_t& value) {
  // A run that abandons the byte sends only 'U': it lands in the data byte and the acknowledge
  // never comes, so the run fails after the time-out.
  std::uint8_t byte = 0;
  std::uint32_t count = 1;
  if (!RunRoutineRead(&byte, count, serial::kByteTimeoutMs) || count != 1) return false;
  value = byte;
  return true;
}

bool TUsb2bdm::ReadSerialBytes(std::uint32_t address, std::uint32_t length, std::uint8_t* out,
                               const std::function<bool(std::uint32_t index)>& beforeByte) {
  if (length == 0) return true;
  // The EEPROM's addresses are 16 bits; its READ would wrap instead of failing.
  if (address > 0xFFFF || length > 0x10000 - address || out == nullptr) return false;
  if (!LoadRoutine(routineSerialRead)) return false;  // refused on a closed device
  std::uint16_t portState = 0;
  bool ok = SerialReadBegin(static_cast<std::uint16_t>(address), portState);
  for (std::uint32_t i = 0; ok && i < length; ++i) {
    if (beforeByte && !beforeByte(i)) ok = false;
    if (ok) ok = SerialReadNext(out[i]);
  }
  SpiSelect(false, portState);
  return ok;
}

}  // namespace quorix
