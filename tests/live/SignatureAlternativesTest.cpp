// Every signature alternative of the four lists, each planted alone into code-like memories: the
// family it gives from stored images and on a virtual ECU of the list's board. Search windows are
// tried at their first and last start, and one byte outside each end.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "identification/MemorySource.h"
#include "languages/Texts.h"
#include "sim/boards/FirmwareFiller.h"
#include "sim/boards/Simulator.h"
#include "testkit/RecordingCallbacks.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::live::test {
namespace {

constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

struct PlantedText {
  Space where;
  std::uint32_t at;
  std::string_view text;
};

// One alternative: what is planted, and the family it must give. `live` differs from `images`
// only where the two evaluations differ.
struct Alternative {
  std::uint32_t images;
  std::vector<PlantedText> plants;
  std::uint32_t live = kSameAsImages;
  static constexpr std::uint32_t kSameAsImages = 0xFFFFFFFF;
  std::uint32_t Live() const { return live == kSameAsImages ? images : live; }
};

std::string Describe(const Alternative& a) {
  std::ostringstream text;
  for (const PlantedText& p : a.plants)
    text << (p.where == Int   ? "int"
             : p.where == Ext ? "ext"
                              : "ser")
         << " 0x" << std::hex << p.at << " \"" << p.text << "\" ";
  return text.str();
}

// A search window tried at both ends and one byte beyond each: the first two give the family,
// the last two nothing.
void AddWindow(std::vector<Alternative>& rows, std::uint32_t family, Space where, std::uint32_t first,
               std::uint32_t last, std::string_view text) {
  const auto lastStart = static_cast<std::uint32_t>(last - text.size() + 1);
  rows.push_back({family, {{where, first, text}}});
  rows.push_back({family, {{where, lastStart, text}}});
  rows.push_back({0, {{where, first - 1, text}}});
  rows.push_back({0, {{where, lastStart + 1, text}}});
}

// clang-format off
// MPC555 without external flash.
std::vector<Alternative> ListA() {
  constexpr std::string_view kJ1939 = "BigEndian   J1939";
  std::vector<Alternative> rows = {
      {8, {{Int, 0x600E4, "MJD6JF"}}},
      {8, {{Int, 0x600BC, "MJD6JF"}}},
      {9, {{Int, 0x60090, "UZ13DT"}}},
      {10, {{Int, 0x600C1, "01246JO"}}},
      {20, {{Int, 0x60045, "12A650"}}},
      {22, {{Int, 0x100, "HC001013"}}},
      {22, {{Int, 0x100, "HC001014"}}},
      {22, {{Int, 0x100, "HC001017"}}},
      {129, {{Int, 0xFF9C, "BOSCH EDC7C/C1 MPC555"}}},
      {131, {{Int, 0x67FC0, "DT12"}}},
      {131, {{Int, 0x67FC0, "DC12"}}},
      {131, {{Int, 0x67FC0, "DC16"}}},
      {131, {{Int, 0x67FC0, "DC9"}}},
      {131, {{Int, 0x67FC0, "DC11"}}},
      {132, {{Int, 0x7005, "ECM5550202"}}},
      {135, {{Int, 0x13D8C, "BOSCH EDC7C/C3 MPC555"}}},
      // 134 needs the J1939 text anywhere in its window and the Cummins mark in the serial EEPROM.
      {134, {{Int, 0x5E000, kJ1939}, {Ser, 0x1B0, "CMMNS"}}},
      {134, {{Int, 0x60FFF - 16, kJ1939}, {Ser, 0x1B0, "CMMNS"}}},
      {0, {{Int, 0x5E000 - 1, kJ1939}, {Ser, 0x1B0, "CMMNS"}}},
      {0, {{Int, 0x60FFF - 15, kJ1939}, {Ser, 0x1B0, "CMMNS"}}},
      {0, {{Int, 0x5F000, kJ1939}}},
      {0, {{Ser, 0x1B0, "CMMNS"}}},
  };
  return rows;
}

// MPC555 with an Am29BL802C in EDC16 wiring.
std::vector<Alternative> ListB() {
  std::vector<Alternative> rows = {
      {1, {{Int, 0x1FA86, "EDC16C8-1.10 M"}}},
      {1, {{Int, 0x1FA8A, "EDC16C8-1.10 M"}}},
      {1, {{Int, 0x1FA8A, "EDC16C9-2.51 M"}}},
      {2, {{Int, 0x27A92, "EDC16U/2.1"}}},
      {2, {{Int, 0x27A92, "EDC16C/2.1"}}},
      {2, {{Int, 0x27A96, "EDC16U/2.1"}}},
      {2, {{Int, 0x27A96, "EDC16C/2.1"}}},
      {2, {{Int, 0x27A9A, "EDC16U/2.1"}}},
      {4, {{Int, 0x1E562, "EDC16C/C2-7.x"}}},
      {4, {{Int, 0x1E57E, "EDC16C/C2-4.x"}}},
      {4, {{Int, 0x1E582, "EDC16C/C2-3.x"}}},
      {4, {{Ext, 0x1B3C6, "EDC16C/C2-7.x"}}},
      {5, {{Int, 0x1AC66, "EDC16C3/9.12    M"}}},
      {5, {{Int, 0x1AC02, "EDC16C3/9.12    M"}}},
      {5, {{Int, 0x1A63A, "EDC16C3/9.17    M"}}},
      {5, {{Ext, 0xF1AF9, "EDC16C0-7.1/014/C182/"}}},
      {6, {{Ext, 0xC03EB, "EDC16C3-9.21/015/P190/X/E3A_XXX"}}},
      {6, {{Ext, 0xEF2FF, "EDC16C3-9.21/015/P190/X/9A_W84"}}},
      {6, {{Ext, 0xEF33F, "EDC16C3-9.21/015/P190/X/9C_W84"}}},
      {6, {{Ext, 0xEF3B7, "EDC16C3-9.21/015/P190/X/9EC_W84"}}},
      {6, {{Ext, 0xF1C57, "EDC16C3-9.21/015/P190/X/9ED_W84"}}},
      {6, {{Ext, 0xF1C5F, "EDC16C3-9.21/015/P190/X/9F_W84"}}},
      {7, {{Int, 0x1B6C8, "EDC16C9 M"}}},
      {11, {{Int, 0x1AD62, "EDC16C3/9.18    M"}}},
      {11, {{Int, 0x1AD7E, "EDC16C3/9.18    M"}}},
      {12, {{Int, 0x27A98, "EDC16C7-x.x"}}},
      {12, {{Int, 0x27A88, "BOSCH EDC16/EDC16C2-4.50"}}},
      {13, {{Int, 0x1FA64, "BOSCH EDC16/EDC16C10"}}},
      {130, {{Ext, 0xE0335, "EDC16C8/242/C315/"}}},
      {130, {{Ext, 0xE040D, "EDC16C8/242/C315/"}}},
      {130, {{Ext, 0xE044F, "EDC16C8/242/C315/"}}},
      {133, {{Ext, 0xE0327, "EDC16C3-9.21/015/P190/X/CA_M2S"}}},
      // The Siemens text is judged on stored EDC16-sized images; live, only a plain bus looks for it.
      {32, {{Ext, 0x6300, "5WS40"}}, 0},
  };
  for (const auto& [first, last] : {std::pair{0xF700u, 0xFBFFu}, {0x10100u, 0x103FFu}, {0x11400u, 0x116FFu},
                                    {0x12A00u, 0x12CFFu}, {0x14600u, 0x14CFFu}, {0x26B00u, 0x26EFFu}})
    AddWindow(rows, 3, Int, first, last, "BMW EDC16C");
  return rows;
}

// MPC555 with an Am29BL802C on a plain data bus: only the Siemens test is made.
std::vector<Alternative> PlainBus() {
  return {
      {32, {{Ext, 0x6300, "5WS40"}}},
      {2, {{Int, 0x27A96, "EDC16U/2.1"}}, 0},
  };
}

// MPC561/562, external flash at base 0.
std::vector<Alternative> ListC() {
  std::vector<Alternative> rows = {
      {64, {{Ext, 0x1C21F5, "MED91/5"}}},
      {64, {{Ext, 0x1C21F5, "MED9510"}}},
      {67, {{Ext, 0x3FA58, "BOSCH EDC16+/EDC16U"}}},
      {68, {{Ext, 0x3F9B0, "BOSCH EDC16+/EDC16C31"}}},
      {70, {{Ext, 0x2FA24, "BOSCH/EDC16C39-4.5x"}}},
      {70, {{Ext, 0x2FA28, "BOSCH/EDC16C39-4.5x"}}},
      {71, {{Ext, 0x3DC20, "BOSCH EDC16+/EDC16C32-4.x"}}},
      {72, {{Ext, 0x3DCB0, "BOSCH EDC16C39/5.4x"}}},
      {73, {{Ext, 0x1C2265, "ME90C"}}},
      {69, {{Ext, 0x76DBC, "CCP Driver V3.0.3 MPC555"}}},
      {69, {{Ext, 0x775C4, "CCP Driver V3.0.3 MPC555"}}},
  };
  AddWindow(rows, 65, Ext, 0x4C200, 0x4D1FF, "BMW EDC16C");
  AddWindow(rows, 65, Ext, 0x4D800, 0x4F7FF, "BMW EDC16C");
  AddWindow(rows, 66, Ext, 0x1C0000, 0x1C0FFF, "EDC16C34");
  return rows;
}

// MPC563/564, external flash at base 0x800000.
std::vector<Alternative> ListD() {
  constexpr std::string_view kU = "BOSCH EDC16+/EDC16U";
  constexpr std::string_view kCp = "BOSCH EDC16C+/EDC16CP";
  std::vector<Alternative> rows = {
      {96, {{Ext, 0x3FA50, kU}}},
      {96, {{Ext, 0x3FA50, kCp}}},
      {96, {{Ext, 0x3FA54, kU}}},
      {96, {{Ext, 0x3FA54, kCp}}},
      {96, {{Ext, 0x3FA58, kU}}},
      {97, {{Ext, 0x3F470, "BOSCH EDC16+/EDC16CP31-6.x"}}},
      {98, {{Ext, 0x6900, "5WS40061"}}},
      {98, {{Ext, 0x6900, "5WS40278"}}},
      {99, {{Ext, 0x3F128, "BOSCH EDC16+/EDG16C33-3.X"}}},
      {101, {{Ext, 0x800D8, "MJD6F3"}}},
      {100, {{Ext, 0x4EE00, "BMW EDC16C"}}},
      {100, {{Ext, 0x4FDFF - 9, "BMW EDC16C"}}},
      {0, {{Ext, 0x4EE00 - 1, "BMW EDC16C"}}},
      // Stored images are searched one byte further than the live target.
      {100, {{Ext, 0x4FE00 - 9, "BMW EDC16C"}}, 0},
      {0, {{Ext, 0x4FE00 - 8, "BMW EDC16C"}}},
  };
  return rows;
}
// clang-format on

// One virtual ECU of a list's board, switched on once, and the same memories as stored images.
// Each alternative is planted, judged both ways and taken out again.
class ListBoard {
public:
  ListBoard(const char* profile, std::size_t intImageSize, bool withInternalImage) {
    std::string error;
    sim_ = sim::Simulator::Create(profile, {}, &error);
    EXPECT_NE(sim_, nullptr) << error;
    if (!sim_) return;
    // Code-like contents of our own, the same in the images and in the virtual memories.
    const std::string seed = std::string("alternatives/") + profile;
    auto flash = sim_->Ecu().InternalFlash();
    sim::FirmwareFiller(seed + "/int").FillFlash(flash);
    if (withInternalImage) {
      intImage_.assign(intImageSize, 0xFF);
      std::copy(flash.begin(), flash.end(), intImage_.begin());
    }
    if (sim_->ExternalChip() != nullptr) {
      extImage_.resize(sim_->ExternalChip()->SizeBytes());
      sim::FirmwareFiller(seed + "/ext").FillFlash(extImage_);
      EXPECT_TRUE(sim_->ExternalWiring()->LoadMicrocontrollerView(extImage_));
    }
    auto eeprom = sim_->Eeprom();
    sim::FirmwareFiller(seed + "/eeprom").FillEeprom(eeprom);
    serImage_.assign(eeprom.begin(), eeprom.end());

    usb_ = std::make_unique<TUsb2bdm>(sim_->Device(), sim_->HostClock(), texts_);
    usb_->SetCallbacks(&report_);
    powered_ = usb_->Open(kAdapterSerialNumber) && usb_->InitLines() && usb_->PowerOn();
    EXPECT_TRUE(powered_);
  }
  ~ListBoard() { usb_.reset(); }

  bool Ready() const { return sim_ && powered_; }

  // Every alternative of the table: images first, then the live target.
  void Judge(const std::vector<Alternative>& rows) {
    for (const Alternative& row : rows) {
      SCOPED_TRACE(Describe(row));
      Put(row, true);
      if (extChanged_) {
        ASSERT_TRUE(sim_->ExternalWiring()->LoadMicrocontrollerView(extImage_));
        extChanged_ = false;
      }
      EXPECT_EQ(usb_->IdentifyFamilyFromImages(extImage_, intImage_, serImage_), row.images) << "from images";
      usb_->IdentifyFamily();
      EXPECT_EQ(usb_->Family, row.Live()) << "live";
      Put(row, false);
    }
  }

private:
  // Plants the row's texts, or puts the code-like bytes back, in the ECU and in the images. The
  // external flash is planted in its image (the microcontroller's view), which is loaded into the
  // chip before the next identification.
  void Put(const Alternative& row, bool plant) {
    ASSERT_LE(row.plants.size(), std::size(saved_));
    for (std::size_t i = 0; i < row.plants.size(); ++i) {
      const PlantedText& p = row.plants[i];
      const std::span<std::uint8_t> memory = p.where == Int   ? sim_->Ecu().InternalFlash()
                                             : p.where == Ser ? sim_->Eeprom()
                                                              : std::span<std::uint8_t>(extImage_);
      ASSERT_LE(p.at + p.text.size(), memory.size()) << "plant beyond the memory";
      const auto at = memory.begin() + p.at;
      if (plant) {
        saved_[i].assign(at, at + static_cast<std::ptrdiff_t>(p.text.size()));
        std::copy(p.text.begin(), p.text.end(), at);
      } else {
        std::copy(saved_[i].begin(), saved_[i].end(), at);
      }
      std::vector<std::uint8_t>* mirror = p.where == Int ? &intImage_ : p.where == Ser ? &serImage_ : nullptr;
      if (mirror && !mirror->empty())
        std::copy(at, at + static_cast<std::ptrdiff_t>(p.text.size()), mirror->begin() + p.at);
      extChanged_ = extChanged_ || p.where == Ext;
    }
  }

  Texts texts_;
  testing::RecordingCallbacks report_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<TUsb2bdm> usb_;
  bool powered_ = false;
  std::vector<std::uint8_t> intImage_, extImage_, serImage_;
  std::vector<std::uint8_t> saved_[2];
  bool extChanged_ = false;
};

// The internal images as files hold them: the flash and its 4096-byte configuration area.
constexpr std::size_t kMpc555Image = 0x70000 + 0x1000;
constexpr std::size_t kMpc563Image = 0x80000 + 0x1000;

TEST(SignatureAlternatives, ListAOnAnMpc555WithoutExternalFlash) {
  ListBoard board("family-134", kMpc555Image, true);
  ASSERT_TRUE(board.Ready());
  board.Judge({{0, {}}});
  board.Judge(ListA());
}

TEST(SignatureAlternatives, ListBOnAnMpc555WithAnEdc16WiredFlash) {
  ListBoard board("mpc555-unknown", kMpc555Image, true);
  ASSERT_TRUE(board.Ready());
  board.Judge({{0, {}}});
  board.Judge(ListB());
}

TEST(SignatureAlternatives, SiemensTextOnAnMpc555WithAPlainWiredFlash) {
  ListBoard board("mpc555-plain-unknown", kMpc555Image, true);
  ASSERT_TRUE(board.Ready());
  board.Judge(PlainBus());
}

TEST(SignatureAlternatives, ListCOnAnMpc562) {
  ListBoard board("family-65", 0, false);
  ASSERT_TRUE(board.Ready());
  board.Judge({{0, {}}});
  board.Judge(ListC());
}

TEST(SignatureAlternatives, ListDOnAnMpc564) {
  ListBoard board("family-96", kMpc563Image, true);
  ASSERT_TRUE(board.Ready());
  board.Judge({{0, {}}});
  board.Judge(ListD());
}

}  // namespace
}  // namespace quorix::live::test
