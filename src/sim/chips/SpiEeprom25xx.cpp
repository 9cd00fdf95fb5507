/*
 * Models a 25xx SPI EEPROM at pin level: UpdatePins turns pin changes into select and clock-edge
 * events, RisingEdge assembles bytes, and ByteIn steps a per-transaction phase machine through
 * command, address and data. ChipSelectRises then decides whether the transaction takes effect.
 * WRITE data waits in page_ with pageWritten_ marks until then, and Busy() compares the clock
 * lazily to end the write cycle.
 */
#include "sim/chips/SpiEeprom25xx.h"

namespace quorix::sim {

namespace {
enum : std::uint8_t { kWrsr = 0x01, kWrite = 0x02, kRead = 0x03, kWrdi = 0x04, kRdsr = 0x05, kWren = 0x06 };
}

SpiEeprom25xx::SpiEeprom25xx(Clock& clock, std::uint32_t sizeBytes, std::uint32_t pageBytes)
    : clock_(clock),
      array_(sizeBytes, 0xFF),
      pageBytes_(pageBytes ? pageBytes : 32),
      page_(pageBytes_, 0xFF),
      pageWritten_(pageBytes_, false) {}

void SpiEeprom25xx::PowerCycle() {
  // Only volatile state is lost; the array and the WPEN and BP bits survive.
  status_ &= static_cast<std::uint8_t>(~kStatusWel);
  busy_ = false;
  selected_ = false;
  phase_ = Phase::kDeselected;
  outputting_ = false;
  miso_ = true;
}

// The busy flag clears lazily, when asked after the end time, and WEL clears with it.
bool SpiEeprom25xx::Busy() {
  if (busy_ && clock_.MonotonicMicros() >= busyUntil_) {
    busy_ = false;
    status_ &= static_cast<std::uint8_t>(~kStatusWel);
  }
  return busy_;
}

std::uint8_t SpiEeprom25xx::Status() {
  return static_cast<std::uint8_t>(status_ | (Busy() ? kStatusWip : 0));
}

bool SpiEeprom25xx::Protected(std::uint32_t address) const {
  // BP selects the protected tail: on a 2 KB part, 1 protects from 1536, 2 from 1024, and 3
  // everything.
  const unsigned bp = (status_ >> 2) & 3;
  if (bp == 0) return false;
  const auto size = static_cast<std::uint32_t>(array_.size());
  const std::uint32_t firstProtected = bp == 1 ? size - size / 4 : bp == 2 ? size / 2 : 0;
  return address >= firstProtected;
}

bool SpiEeprom25xx::UpdatePins(bool chipSelect, bool sck, bool mosi) {
  // Chip select is active low; selection is handled before clock edges and deselection after, so
  // an edge in the same call still counts.
  const bool select = !chipSelect;
  if (select && !selected_) {
    selected_ = true;
    ChipSelectFalls();
  }
  if (selected_ && sck != sck_) {
    if (sck)
      RisingEdge(mosi);
    else
      FallingEdge();
  }
  sck_ = sck;
  if (!select && selected_) {
    selected_ = false;
    ChipSelectRises();
  }
  return miso_;
}

void SpiEeprom25xx::ChipSelectFalls() {
  phase_ = Phase::kCommand;
  bits_ = 0;
  bytes_ = 0;
  outputting_ = false;
}

void SpiEeprom25xx::RisingEdge(bool mosi) {
  if (phase_ == Phase::kIgnore || phase_ == Phase::kDeselected) return;
  shiftIn_ = static_cast<std::uint8_t>((shiftIn_ << 1) | (mosi ? 1 : 0));
  if (++bits_ == 8) {
    bits_ = 0;
    ++bytes_;
    ByteIn(shiftIn_);
  }
}

void SpiEeprom25xx::FallingEdge() {
  if (!outputting_) return;
  miso_ = (shiftOut_ & 0x80) != 0;
  shiftOut_ = static_cast<std::uint8_t>(shiftOut_ << 1);
}

void SpiEeprom25xx::ByteIn(std::uint8_t value) {
  const auto mask = static_cast<std::uint32_t>(array_.size() - 1);
  switch (phase_) {
    case Phase::kCommand:
      opcode_ = value;
      // During a write cycle the part answers nothing but RDSR.
      if (Busy() && value != kRdsr) {
        phase_ = Phase::kIgnore;
        return;
      }
      switch (value) {
        case kRdsr:
          shiftOut_ = Status();
          outputting_ = true;
          phase_ = Phase::kData;
          return;
        case kRead:
        case kWrite:
          address_ = 0;
          phase_ = Phase::kAddress;
          return;
        case kWrsr:
        case kWren:
        case kWrdi:
          phase_ = Phase::kData;
          return;
        default:
          phase_ = Phase::kIgnore;
          return;
      }
    case Phase::kAddress:
      address_ = (address_ << 8) | value;
      // bytes_ counts the opcode, so the address is complete after the third byte; the mask drops
      // address bits above the array size.
      if (bytes_ < 3) return;
      address_ &= mask;
      phase_ = Phase::kData;
      if (opcode_ == kRead) {
        shiftOut_ = array_[address_];
        outputting_ = true;
        address_ = (address_ + 1) & mask;
      } else {
        // Fresh page marks, so only bytes sent in this transaction reach the array.
        std::fill(pageWritten_.begin(), pageWritten_.end(), false);
      }
      return;
    case Phase::kData:
      if (opcode_ == kRdsr) {
        shiftOut_ = Status();
      } else if (opcode_ == kRead) {
        shiftOut_ = array_[address_];
        address_ = (address_ + 1) & mask;
      } else if (opcode_ == kWrite) {
        // bytes_ is 4 at the first data byte; with 32-byte pages and address 0x1E, the third data
        // byte lands at page offset 0.
        const std::uint32_t at = (address_ + (bytes_ - 4)) % pageBytes_;  // wraps within the page
        page_[at] = value;
        pageWritten_[at] = true;
      } else if (opcode_ == kWrsr && bytes_ == 2) {
        statusIn_ = value;
      }
      return;
    default:
      return;
  }
}

void SpiEeprom25xx::ChipSelectRises() {
  // Acts only if select rose on a byte boundary in the data phase; a stray bit or a cut-off
  // address cancels the transaction.
  const bool clean = phase_ == Phase::kData && bits_ == 0;
  phase_ = Phase::kDeselected;
  outputting_ = false;
  miso_ = true;
  if (!clean || Busy()) return;
  auto startWriteCycle = [this] {
    busy_ = true;
    busyUntil_ = clock_.MonotonicMicros() + kWriteCycleMicros;
  };
  switch (opcode_) {
    case kWren:
      if (bytes_ == 1) status_ |= kStatusWel;
      return;
    case kWrdi:
      if (bytes_ == 1) status_ &= static_cast<std::uint8_t>(~kStatusWel);
      return;
    case kWrite: {
      // The array takes the bytes at once; the write cycle only models the busy time.
      if (bytes_ < 4 || !(status_ & kStatusWel)) return;
      const std::uint32_t pageBase = (address_ & ~(pageBytes_ - 1)) & static_cast<std::uint32_t>(array_.size() - 1);
      if (Protected(pageBase)) return;
      for (std::uint32_t i = 0; i < pageBytes_; ++i)
        if (pageWritten_[i]) array_[pageBase + i] = page_[i];
      startWriteCycle();
      return;
    }
    case kWrsr:
      if (bytes_ != 2 || !(status_ & kStatusWel)) return;
      if (wpLow_ && (status_ & kStatusWpen)) return;  // status register hardware-protected
      // WEL is kept through the update; the write cycle clears it when it ends.
      status_ =
          static_cast<std::uint8_t>((status_ & kStatusWel) | (statusIn_ & (kStatusWpen | kStatusBp1 | kStatusBp0)));
      startWriteCycle();
      return;
    default:
      return;
  }
}

}  // namespace quorix::sim
