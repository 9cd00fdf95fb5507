#include "identification/InfoRules.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "identification/ImageSource.h"
#include "platform/Ansi.h"
#include "platform/TextUtil.h"

namespace quorix {
namespace {

// A family's rules are a flat list of steps. If/ElseIf/And open and extend a branch (all its
// tests must hold), End closes the chain; actions run when the current branch holds, and
// actions outside any chain always run.
enum class StepKind : std::uint8_t { If, ElseIf, And, End, Action };
enum class InfoTestKind : std::uint8_t { Match, Search, FieldNotEmpty, LiveOnly, ImagesOnly };
enum class ActionKind : std::uint8_t { Copy, CopyAtFind, Put, CopyIfAfter, BmwRecords };

struct InfoStep {
  StepKind kind = StepKind::Action;
  InfoTestKind test = InfoTestKind::Match;
  ActionKind action = ActionKind::Copy;
  InfoField field = InfoField::HardwareNumber;  // the field written, or the one FieldNotEmpty looks at
  Space space = Space::Int;
  std::uint32_t address = 0;  // Match/Copy address, Search first start, BMW record block
  std::int32_t offset = 0;    // CopyAtFind: from the place the branch's test held
  std::uint32_t last = 0;     // Search: the last byte the text may cover
  std::uint32_t length = 0;   // bytes copied
  std::uint32_t readStart = kReadAtAddress;
  std::string_view text{};                       // Match/Search text, Put literal, text put before a copy
  InfoField than = InfoField::SoftwareNumber;    // CopyIfAfter
  std::span<const std::string_view> prefixes{};  // BmwRecords
};

constexpr InfoField Hw = InfoField::HardwareNumber;
constexpr InfoField Sw = InfoField::SoftwareNumber;
constexpr InfoField Vin = InfoField::Vin;
constexpr InfoField Upg = InfoField::UpgradeSoftware;
constexpr InfoField Spare = InfoField::SparePart;
constexpr InfoField Sys = InfoField::System;
constexpr InfoField Eng = InfoField::Engine;
constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

// Bosch hardware and software number markers.
constexpr std::string_view k0281 = "0281";
constexpr std::string_view k1037 = "1037";
constexpr std::string_view kEdc16U = "BOSCH EDC16+/EDC16U";
constexpr std::string_view kEdc16Cp = "BOSCH EDC16C+/EDC16CP";

constexpr InfoStep Branch(StepKind kind, InfoStep test) {
  test.kind = kind;
  return test;
}
constexpr InfoStep If(InfoStep test) {
  return Branch(StepKind::If, test);
}
constexpr InfoStep ElseIf(InfoStep test) {
  return Branch(StepKind::ElseIf, test);
}
constexpr InfoStep And(InfoStep test) {
  return Branch(StepKind::And, test);
}
constexpr InfoStep End() {
  return {.kind = StepKind::End};
}

constexpr InfoStep Match(Space space, std::uint32_t address, std::string_view text) {
  return {.test = InfoTestKind::Match, .space = space, .address = address, .text = text};
}
constexpr InfoStep Search(Space space, std::uint32_t first, std::uint32_t last, std::string_view text,
                          std::uint32_t readStart = kReadAtAddress) {
  return {.test = InfoTestKind::Search,
          .space = space,
          .address = first,
          .last = last,
          .readStart = readStart,
          .text = text};
}
constexpr InfoStep FieldNotEmpty(InfoField field) {
  return {.test = InfoTestKind::FieldNotEmpty, .field = field};
}
constexpr InfoStep OnLiveTarget() {
  return {.test = InfoTestKind::LiveOnly};
}
constexpr InfoStep OnImages() {
  return {.test = InfoTestKind::ImagesOnly};
}

constexpr InfoStep Copy(InfoField field, Space space, std::uint32_t address, std::uint32_t length,
                        std::string_view before = {}) {
  return {
      .action = ActionKind::Copy, .field = field, .space = space, .address = address, .length = length, .text = before};
}
// Takes only bytes already read by the search that placed it.
constexpr InfoStep CopyAtFind(InfoField field, Space space, std::int32_t offset, std::uint32_t length) {
  return {.action = ActionKind::CopyAtFind, .field = field, .space = space, .offset = offset, .length = length};
}
constexpr InfoStep Put(InfoField field, std::string_view text) {
  return {.action = ActionKind::Put, .field = field, .text = text};
}
// The bytes become the field only when they sort after the `than` field.
constexpr InfoStep CopyIfAfter(InfoField field, Space space, std::uint32_t address, std::uint32_t length,
                               InfoField than) {
  return {.action = ActionKind::CopyIfAfter,
          .field = field,
          .space = space,
          .address = address,
          .length = length,
          .than = than};
}
constexpr InfoStep BmwRecords(std::uint32_t block, std::span<const std::string_view> prefixes) {
  return {.action = ActionKind::BmwRecords, .space = Ext, .address = block, .prefixes = prefixes};
}

constexpr std::string_view kWba[] = {"WBA"};
constexpr std::string_view kWbaWmw[] = {"WBA", "WMW"};

// clang-format off
constexpr InfoStep kFamily1[] = {
    If(Match(Int, 0x1FAD0, k0281)),     Copy(Hw, Int, 0x1FAD0, 10),
    ElseIf(Match(Int, 0x1FAD2, k0281)), Copy(Hw, Int, 0x1FAD2, 10),
    ElseIf(Match(Int, 0x1FAD4, k0281)), Copy(Hw, Int, 0x1FAD4, 10),
    ElseIf(Match(Int, 0x1FAD5, k0281)), Copy(Hw, Int, 0x1FAD5, 10),
    End(),
    If(Match(Int, 0x20010, k1037)),     Copy(Sw, Int, 0x20010, 10),
    End(),
};

// VAG serial EEPROM layout shared by families 2 and 96.
constexpr InfoStep kVagHwSw[] = {
    If(Match(Ser, 0x49, k0281)), Copy(Hw, Ser, 0x49, 10), End(),
    If(Match(Ser, 0x26, k1037)), Copy(Sw, Ser, 0x26, 10), End(),
};
constexpr InfoStep kVagUpgSpareEngine[] = {
    Copy(Upg, Ser, 0x86, 4),
    Copy(Spare, Ser, 0x66, 11),
    Copy(Eng, Ser, 0x72, 11),
};
constexpr InfoStep kFamily2Vin[] = {
    If(Match(Ser, 0x148, "ZZZ")),     Copy(Vin, Ser, 0x145, 17),
    ElseIf(Match(Ser, 0x145, "TMB")), Copy(Vin, Ser, 0x145, 17),
    End(),
};
constexpr InfoStep kFamily2System[] = {
    If(Match(Int, 0x27A92, "EDC16U/2.1")),     Copy(Sys, Int, 0x27A92, 10),
    ElseIf(Match(Int, 0x27A92, "EDC16C/2.1")), Copy(Sys, Int, 0x27A92, 10),
    ElseIf(Match(Int, 0x27A96, "EDC16U/2.1")), Copy(Sys, Int, 0x27A96, 10),
    ElseIf(Match(Int, 0x27A96, "EDC16C/2.1")), Copy(Sys, Int, 0x27A96, 10),
    ElseIf(Match(Int, 0x27A9A, "EDC16U/2.1")), Copy(Sys, Int, 0x27A9A, 10),
    End(),
};

constexpr InfoStep kFamily3[] = {
    If(Match(Ext, 0x8050, k1037)),     Copy(Sw, Ext, 0x8050, 10),
    ElseIf(Match(Ext, 0x824A, k1037)), Copy(Sw, Ext, 0x824A, 10),
    End(),
    If(Match(Ext, 0x6000, k0281)),     Copy(Hw, Ext, 0x6000, 10),
    End(),
    BmwRecords(0x6000, kWba),
};

constexpr InfoStep kFamily4[] = {
    If(Match(Ext, 0x10, k1037)),     Copy(Sw, Ext, 0x10, 10), Copy(Upg, Ext, 0x1A, 8),
    ElseIf(Match(Ext, 0x50, k1037)), Copy(Sw, Ext, 0x50, 10), Copy(Upg, Ext, 0x5A, 8),
    End(),
    If(Match(Ser, 0x620, "WD")),     Copy(Vin, Ser, 0x620, 17),
    End(),
};

constexpr InfoStep kFamily5[] = {
    If(Match(Int, 0x20010, k1037)), Copy(Sw, Int, 0x20010, 10), End(),
};

// The VIN sits at other serial addresses in the stored image than on the live target.
constexpr InfoStep kFamily6[] = {
    If(Match(Ext, 0xC0010, k1037)),                         Copy(Sw, Ext, 0xC0010, 10), Copy(Upg, Ext, 0xC001A, 8),
    ElseIf(Match(Ext, 0xE0010, k1037)),                     Copy(Sw, Ext, 0xE0010, 10), Copy(Upg, Ext, 0xE001A, 8),
    End(),
    If(OnLiveTarget()), And(Match(Ser, 0x26, "VF1")),     Copy(Vin, Ser, 0x26, 17),
    ElseIf(OnLiveTarget()), And(Match(Ser, 0x46, "VF1")), Copy(Vin, Ser, 0x46, 17),
    ElseIf(OnImages()), And(Match(Ser, 0xA0, "VF1")),     Copy(Vin, Ser, 0xA0, 17),
    ElseIf(OnImages()), And(Match(Ser, 0xC0, "VF1")),     Copy(Vin, Ser, 0xC0, 17),
    End(),
};

constexpr InfoStep kFamily7[] = {
    If(Match(Ser, 0x26, k1037)), Copy(Sw, Ser, 0x26, 10), End(),
    If(Match(Ser, 0xC2, "W0L")), Copy(Vin, Ser, 0xC2, 17), End(),
    If(Match(Ext, 0x60010, k1037)), And(FieldNotEmpty(Sw)), CopyIfAfter(Upg, Ext, 0x60010, 10, Sw), End(),
};

constexpr InfoStep kFamily8[] = {
    If(Match(Int, 0x600BC, "MJD")),
    Copy(Hw, Int, 0x600BC, 11), Copy(Hw, Int, 0x600CF, 3), Copy(Sw, Int, 0x6009A, 8), Copy(Spare, Int, 0x600A8, 8),
    ElseIf(Match(Int, 0x600E4, "MJD")),
    Copy(Hw, Int, 0x600E4, 11), Copy(Hw, Int, 0x600F7, 3), Copy(Sw, Int, 0x600C2, 8), Copy(Spare, Int, 0x600D0, 8),
    End(),
};

// Marelli: the software number always carries the "FGP" prefix.
constexpr InfoStep kMarelliSerial[] = {
    If(Match(Ser, 0x7D, "MAG")), Copy(Hw, Ser, 0x7D, 15), End(),
    Put(Sw, "FGP"), Copy(Sw, Ser, 0x72, 8),
};
constexpr InfoStep kFamily10Vin[] = {
    If(Match(Ser, 0x61, "W0L")), Copy(Vin, Ser, 0x61, 17), End(),
};

constexpr InfoStep kExtSoftware10[] = {
    If(Match(Ext, 0x10, k1037)), Copy(Sw, Ext, 0x10, 10), End(),
};
constexpr InfoStep kFamily11Vin[] = {
    If(Match(Ser, 0x5C0, "WF0")),     Copy(Vin, Ser, 0x5C0, 17),
    ElseIf(Match(Ser, 0x5E0, "WF0")), Copy(Vin, Ser, 0x5E0, 17),
    End(),
};

constexpr InfoStep kSerialSoftware26[] = {
    If(Match(Ser, 0x26, k1037)), Copy(Sw, Ser, 0x26, 10), End(),
};

constexpr InfoStep kFamily20[] = {
    Copy(Hw, Ser, 0x7F0, 4),
    Copy(Sw, Int, 0x60040, 14),
    If(Match(Int, 0x6FF80, "WF0")), Copy(Vin, Int, 0x6FF80, 17), End(),
};

constexpr InfoStep kFamily22[] = {
    Copy(Hw, Ser, 0x7E8, 12),
    Copy(Sw, Int, 0x60000, 8),
};

constexpr InfoStep kFamily32[] = {
    Copy(Hw, Ext, 0x6300, 11),
    If(Match(Ext, 0x62B4, "23")),     Copy(Sw, Ext, 0x62B4, 9),
    ElseIf(Match(Ext, 0x62B4, "24")), Copy(Sw, Ext, 0x62B4, 9),
    ElseIf(Match(Ext, 0x62B4, "85")), Copy(Sw, Ext, 0x62B4, 9),
    End(),
};

// The search starts 50 bytes into its first block so every copy around the find lies in the
// six blocks it reads.
constexpr InfoStep kFamily64[] = {
    If(Search(Ext, 0x1CC032, 0x1D1FF6 + 3, k1037, 0x1CC000)),
    CopyAtFind(Hw, Ext, -11, 10), CopyAtFind(Sw, Ext, 0, 10), CopyAtFind(Upg, Ext, -16, 4),
    CopyAtFind(Spare, Ext, -50, 9), CopyAtFind(Eng, Ext, -37, 15),
    End(),
    If(Match(Ext, 0x1C21F5, "MED9")), Copy(Sys, Ext, 0x1C21F5, 7), End(),
    If(Match(Ser, 0x88, "ZZZ")), Copy(Vin, Ser, 0x85, 17), End(),
};

constexpr InfoStep kBmwPlusNumbers[] = {
    If(Match(Ext, 0x10150, k1037)), Copy(Sw, Ext, 0x10150, 10), End(),
    If(Match(Ext, 0x8000, k0281)), Copy(Hw, Ext, 0x8000, 10), End(),
};
constexpr InfoStep kBmwMiniRecords[] = {BmwRecords(0x8000, kWbaWmw)};
constexpr InfoStep kBmwRecords[] = {BmwRecords(0x8000, kWba)};

constexpr InfoStep kFamily67Numbers[] = {
    If(Match(Ser, 0x49, k0281)), Copy(Hw, Ser, 0x49, 10), End(),
    If(Match(Ser, 0x34, k1037)), Copy(Sw, Ser, 0x34, 10), End(),
    If(Match(Ser, 0x148, "ZZZ")), Copy(Vin, Ser, 0x145, 17), End(),
};
constexpr InfoStep kFamily67System[] = {Copy(Sys, Ext, 0x3FA65, 8)};

constexpr InfoStep kFamily68[] = {
    If(Match(Ext, 0x1C0010, k1037)), Copy(Sw, Ext, 0x1C0010, 10), End(),
    If(Match(Ser, 0xF00, "YV")), Copy(Vin, Ser, 0xF00, 17), End(),
};

constexpr InfoStep kFamily69[] = {
    If(Match(Ext, 0x2000, "0261")), Copy(Hw, Ext, 0x2000, 10), End(),
    If(Search(Ext, 0x80000, 0x80FFF, k1037)), CopyAtFind(Sw, Ext, 0, 10), End(),
    If(Search(Ext, 0x100000, 0x100FFF, "WB1")),     CopyAtFind(Vin, Ext, 0, 17),
    ElseIf(Search(Ext, 0x110000, 0x110FFF, "WB1")), CopyAtFind(Vin, Ext, 0, 17),
    End(),
};

constexpr InfoStep kFamily70[] = {
    If(Match(Ext, 0x2FA72, k0281)),     Copy(Hw, Ext, 0x2FA72, 10),
    ElseIf(Match(Ext, 0x2FA76, k0281)), Copy(Hw, Ext, 0x2FA76, 10),
    End(),
    If(Match(Ext, 0x30010, k1037)), Copy(Sw, Ext, 0x30010, 10), End(),
};

constexpr InfoStep kSoftwareUpdate1C0010[] = {
    If(Match(Ext, 0x1C0010, k1037)), Copy(Sw, Ext, 0x1C0010, 10), Copy(Upg, Ext, 0x1C001A, 8), End(),
};
constexpr InfoStep kFamily71Vin[] = {
    If(Match(Ext, 0x95E4, "WD")),     Copy(Vin, Ext, 0x95E4, 17),
    ElseIf(Match(Ext, 0xD5E4, "WD")), Copy(Vin, Ext, 0xD5E4, 17),
    End(),
};
constexpr InfoStep kFamily99Vin[] = {
    If(Match(Ext, 0xD8D8, "WME")), Copy(Vin, Ext, 0xD8D8, 17), End(),
};

constexpr InfoStep kFamily72[] = {
    If(Match(Ext, 0x10150, k1037)), Copy(Sw, Ext, 0x10150, 10), Copy(Upg, Ext, 0x1015A, 8), End(),
};

constexpr InfoStep kFamily96Vin[] = {
    If(Match(Ser, 0x148, "ZZZ")),     Copy(Vin, Ser, 0x145, 17),
    ElseIf(Match(Ser, 0x145, "TMB")), Copy(Vin, Ser, 0x145, 17),
    ElseIf(Match(Ser, 0x145, "3VW")), Copy(Vin, Ser, 0x145, 17),
    End(),
};
constexpr InfoStep kFamily96System[] = {
    If(Match(Ext, 0x3FA50, kEdc16U)),      Copy(Sys, Ext, 0x3FA5D, 8),
    ElseIf(Match(Ext, 0x3FA50, kEdc16Cp)), Copy(Sys, Ext, 0x3FA5E, 9),
    ElseIf(Match(Ext, 0x3FA54, kEdc16U)),  Copy(Sys, Ext, 0x3FA61, 8),
    ElseIf(Match(Ext, 0x3FA54, kEdc16Cp)), Copy(Sys, Ext, 0x3FA62, 9),
    ElseIf(Match(Ext, 0x3FA58, kEdc16U)),  Copy(Sys, Ext, 0x3FA65, 8),
    End(),
};

constexpr InfoStep kFamily98[] = {
    Copy(Hw, Ext, 0x6900, 11),
    Copy(Sw, Ext, 0x68B4, 9),
    If(Match(Ext, 0x150003, "SALL")), Copy(Vin, Ext, 0x150003, 17), End(),
    If(Match(Ext, 0x15029A, "NNV")), Copy(Spare, Ext, 0x15029A, 9), End(),
};

constexpr InfoStep kFamily101[] = {
    If(Match(Ext, 0x800D8, "MJD")),
    Copy(Hw, Ext, 0x800D8, 11), Copy(Sw, Ext, 0x800B6, 8), Copy(Spare, Ext, 0x800C4, 8),
    End(),
};

constexpr InfoStep kSerialHw40[] = {
    If(Match(Ser, 0x40, k0281)), Copy(Hw, Ser, 0x40, 10), End(),
};
constexpr InfoStep kFamily129Int[] = {
    If(Match(Int, 0x67B84, "ZCF")),     Copy(Vin, Int, 0x67B84, 17),
    ElseIf(Match(Int, 0x69460, "ZCF")), Copy(Vin, Int, 0x69460, 17),
    End(),
    If(Match(Int, 0x6D2DC, "P16")),     Copy(Upg, Int, 0x6D2DC, 7), Copy(Eng, Int, 0x6D2FD, 11),
    ElseIf(Match(Int, 0x69A84, "P16")), Copy(Upg, Int, 0x69A84, 7), Copy(Eng, Int, 0x69AA5, 11),
    End(),
};

constexpr InfoStep kFamily130Ext[] = {
    If(Match(Ext, 0xC0010, k1037)), Copy(Sw, Ext, 0xC0010, 10), Copy(Upg, Ext, 0xC001A, 8), End(),
    If(Match(Ext, 0xE848C, "ZCF")), Copy(Vin, Ext, 0xE848C, 17), End(),
    Copy(Eng, Ext, 0xF17B1, 10),
};

constexpr InfoStep kFamily131[] = {
    Copy(Hw, Int, 0x6FFDC, 7),
    Copy(Sw, Int, 0x67FB0, 7),
    Copy(Sys, Int, 0x67FB8, 6),
    Copy(Eng, Int, 0x67FC0, 6),
};

// Stored images get a blank between the two parts of the engine text.
constexpr InfoStep kFamily132[] = {
    Copy(Sw, Int, 0x60168, 6),
    Copy(Eng, Int, 0x60151, 10),
    If(OnLiveTarget()), Copy(Eng, Int, 0x6018B, 4),
    ElseIf(OnImages()), Copy(Eng, Int, 0x6018B, 4, " "),
    End(),
};

constexpr InfoStep kFamily133Vin[] = {
    If(Match(Ser, 0xA0, "VF6")), Copy(Vin, Ser, 0xA0, 17), End(),
};

constexpr InfoStep kFamily134[] = {
    Copy(Hw, Ser, 0x202, 9),
    If(Match(Ser, 0x263, "0L")), Copy(Vin, Ser, 0x263, 8), End(),
    If(Match(Ser, 0x1B0, "CMMNS")), Copy(Eng, Ser, 0x1B0, 18), End(),
};

constexpr InfoStep kFamily135Int[] = {
    If(Match(Int, 0x58825, "WMA")), Copy(Vin, Int, 0x58825, 17), End(),
    If(Match(Int, 0x58843, "EDC7C3")), Copy(Sys, Int, 0x58843, 10), End(),
    If(Match(Int, 0x1DC71, "P17")), Copy(Upg, Int, 0x1DC71, 7), End(),
};

struct FamilyRules {
  std::uint32_t family;
  SerialRange serial;  // what the live rules read from the serial EEPROM first
  std::array<std::span<const InfoStep>, 4> parts;  // run one after the other
};

constexpr FamilyRules kRules[] = {
    {1, {}, {kFamily1}},
    {2, {0x26, 304}, {kVagHwSw, kFamily2Vin, kVagUpgSpareEngine, kFamily2System}},
    {3, {}, {kFamily3}},
    {4, {0x620, 17}, {kFamily4}},
    {5, {}, {kFamily5}},
    {6, {0x26, 49}, {kFamily6}},
    {7, {0x26, 173}, {kFamily7}},
    {8, {}, {kFamily8}},
    {9, {0x72, 26}, {kMarelliSerial}},
    {10, {0x61, 43}, {kMarelliSerial, kFamily10Vin}},
    {11, {0x5C0, 49}, {kExtSoftware10, kFamily11Vin}},
    {12, {}, {kExtSoftware10}},
    {13, {0x26, 10}, {kSerialSoftware26}},
    {20, {0x7F0, 4}, {kFamily20}},
    {22, {0x7E8, 12}, {kFamily22}},
    {32, {}, {kFamily32}},
    {64, {0x85, 17}, {kFamily64}},
    {65, {}, {kBmwPlusNumbers, kBmwMiniRecords}},
    {66, {0x26, 10}, {kSerialSoftware26}},
    {67, {0x26, 304}, {kFamily67Numbers, kVagUpgSpareEngine, kFamily67System}},
    {68, {0xF00, 17}, {kFamily68}},
    {69, {}, {kFamily69}},
    {70, {}, {kFamily70}},
    {71, {}, {kSoftwareUpdate1C0010, kFamily71Vin}},
    {72, {}, {kFamily72}},
    {73, {0x26, 10}, {kSerialSoftware26}},
    {96, {0x26, 304}, {kVagHwSw, kVagUpgSpareEngine, kFamily96Vin, kFamily96System}},
    {98, {}, {kFamily98}},
    {99, {}, {kSoftwareUpdate1C0010, kFamily99Vin}},
    {100, {}, {kBmwPlusNumbers, kBmwRecords}},
    {101, {}, {kFamily101}},
    {129, {0x26, 36}, {kSerialHw40, kSerialSoftware26, kFamily129Int}},
    {130, {0x40, 10}, {kSerialHw40, kFamily130Ext}},
    {131, {}, {kFamily131}},
    {132, {}, {kFamily132}},
    {133, {0x26, 139}, {kSerialSoftware26, kFamily133Vin}},
    {134, {0x1B0, 187}, {kFamily134}},
    {135, {0x26, 36}, {kSerialHw40, kSerialSoftware26, kFamily135Int}},
};
// clang-format on

const FamilyRules* FindRules(std::uint32_t family) {
  for (const FamilyRules& rules : kRules) {
    if (rules.family == family) return &rules;
  }
  return nullptr;
}

// BMW keeps VIN and update number in a table of 15 records of 64 bytes inside one block.
constexpr std::uint32_t kBmwRecordCount = 15;
constexpr std::uint32_t kBmwRecordSize = 64;
constexpr std::uint32_t kBmwVinHead = 0x233;  // 10 bytes
constexpr std::uint32_t kBmwVinTail = 0x201;  // 7 bytes
constexpr std::uint32_t kBmwUpdate = 0x20E;   // 4 bytes
constexpr std::uint32_t kBlockSize = 4096;

class RuleRun {
public:
  RuleRun(MemorySource& memory, InfoMode mode, EcuInfoResult& out) : memory_(memory), mode_(mode), out_(out) {}

  void Run(std::span<const InfoStep> steps) {
    Reset();
    for (const InfoStep& step : steps) Step(step);
  }

private:
  void Reset() {
    active_ = true;
    taken_ = false;
    hasFind_ = false;
    chainUnread_ = false;
  }

  void Step(const InfoStep& step) {
    switch (step.kind) {
      case StepKind::If:
        Reset();
        active_ = Holds(step);
        break;
      case StepKind::ElseIf:
        taken_ = taken_ || active_;
        active_ = !taken_ && Holds(step);
        break;
      case StepKind::And:
        active_ = active_ && Holds(step);
        break;
      case StepKind::End:
        Reset();
        break;
      case StepKind::Action:
        if (active_) Perform(step);
        // A test of the chain that could not be read might have chosen another branch: what this
        // action gives (or would have given) is not known.
        if (chainUnread_) MarkUnread(step);
        break;
    }
  }

  bool Holds(const InfoStep& test) {
    switch (test.test) {
      case InfoTestKind::Match: {
        const bool holds = MatchText(memory_, test.space, test.address, test.text, test.readStart);
        if (memory_.Unreadable(test.space, test.address, test.text.size())) chainUnread_ = true;
        return holds && Found(test.address);
      }
      case InfoTestKind::Search: {
        const auto at = SearchText(memory_, test.space, test.address, test.last, test.text, test.readStart);
        if (memory_.Unreadable(test.space, test.address, std::uint64_t{test.last} - test.address + 1))
          chainUnread_ = true;
        return at.has_value() && Found(*at);
      }
      case InfoTestKind::FieldNotEmpty:
        if (out_.unread[static_cast<std::size_t>(test.field)]) chainUnread_ = true;
        return !out_.values.Field(test.field).empty();
      case InfoTestKind::LiveOnly:
        return mode_ == InfoMode::Live;
      case InfoTestKind::ImagesOnly:
        return mode_ == InfoMode::Images;
    }
    return false;
  }

  bool Found(std::uint32_t at) {
    find_ = at;
    hasFind_ = true;
    return true;
  }

  void Perform(const InfoStep& step) {
    switch (step.action) {
      case ActionKind::Copy:
        memory_.Load(step.space, step.address, step.length, kReadAtAddress);
        if (const std::uint8_t* bytes = memory_.Bytes(step.space, step.address, step.length))
          Append(step.field, std::string(step.text) + Text(bytes, step.length));
        else if (memory_.Unreadable(step.space, step.address, step.length))
          MarkUnread(step);
        break;
      case ActionKind::CopyAtFind:
        if (const std::uint8_t* bytes = AtFind(step)) Append(step.field, Text(bytes, step.length));
        else if (hasFind_ && memory_.Unreadable(step.space, static_cast<std::uint32_t>(std::int64_t{find_} + step.offset),
                                                step.length))
          MarkUnread(step);
        break;
      case ActionKind::Put:
        Append(step.field, std::string(step.text));
        break;
      case ActionKind::CopyIfAfter:
        CopyIfAfter(step);
        break;
      case ActionKind::BmwRecords:
        ScanBmwRecords(step);
        break;
    }
  }

  const std::uint8_t* AtFind(const InfoStep& step) const {
    if (!hasFind_) return nullptr;
    const std::int64_t address = std::int64_t{find_} + step.offset;
    if (address < 0 || address > 0xFFFFFFFF) return nullptr;
    return memory_.Bytes(step.space, static_cast<std::uint32_t>(address), step.length);
  }

  void CopyIfAfter(const InfoStep& step) {
    memory_.Load(step.space, step.address, step.length, kReadAtAddress);
    const std::uint8_t* bytes = memory_.Bytes(step.space, step.address, step.length);
    if (bytes == nullptr) {
      if (memory_.Unreadable(step.space, step.address, step.length)) MarkUnread(step);
      return;
    }
    std::string candidate = Text(bytes, step.length);
    if (candidate <= out_.values.Field(step.than)) return;
    out_.values.Field(step.field) = std::move(candidate);
    MarkFound(step.field);
  }

  // Records before the first chosen one may be anything; once one is chosen, the table ends
  // at the first record that does not carry the same prefix.
  void ScanBmwRecords(const InfoStep& step) {
    const std::uint32_t block = step.address;
    memory_.Load(step.space, block, kBlockSize, block);
    if (memory_.Unreadable(step.space, block, kBlockSize)) MarkUnread(step);
    std::optional<std::uint32_t> chosen;
    std::string_view chosenPrefix;
    for (std::uint32_t i = 0; i < kBmwRecordCount; ++i) {
      const std::uint8_t* head = memory_.Bytes(step.space, block + kBmwVinHead + kBmwRecordSize * i, 10);
      const auto startsWith = [head](std::string_view prefix) {
        return head != nullptr && std::memcmp(head, prefix.data(), prefix.size()) == 0;
      };
      if (chosen && !startsWith(chosenPrefix)) break;
      for (std::string_view prefix : step.prefixes) {
        if (startsWith(prefix)) {
          chosen = i;
          chosenPrefix = prefix;
          break;
        }
      }
    }
    if (!chosen) return;
    const std::uint32_t record = block + kBmwRecordSize * *chosen;
    const std::uint8_t* head = memory_.Bytes(step.space, record + kBmwVinHead, 10);
    const std::uint8_t* tail = memory_.Bytes(step.space, record + kBmwVinTail, 7);
    const std::uint8_t* update = memory_.Bytes(step.space, record + kBmwUpdate, 4);
    if (head == nullptr || tail == nullptr || update == nullptr) return;
    out_.values.Vin = Text(head, 10) + Text(tail, 7);
    MarkFound(InfoField::Vin);
    out_.values.UpgradeSoftware = HexText(update, 4);
    MarkFound(InfoField::UpgradeSoftware);
  }

  void Append(InfoField field, const std::string& text) {
    out_.values.Field(field) += text;
    MarkFound(field);
  }

  void MarkFound(InfoField field) {
    out_.found[static_cast<std::size_t>(field)] = true;
    out_.found[0] = true;
  }

  // The fields an action writes; the record table writes two.
  void MarkUnread(const InfoStep& step) {
    if (step.action == ActionKind::BmwRecords) {
      MarkUnread(InfoField::Vin);
      MarkUnread(InfoField::UpgradeSoftware);
    } else {
      MarkUnread(step.field);
    }
  }
  void MarkUnread(InfoField field) {
    out_.unread[static_cast<std::size_t>(field)] = true;
    out_.unread[0] = true;
  }

  // Each byte becomes one character, as stored.
  static std::string Text(const std::uint8_t* bytes, std::uint32_t length) {
    return std::string(reinterpret_cast<const char*>(bytes), length);
  }

  static std::string HexText(const std::uint8_t* bytes, std::uint32_t length) {
    std::string text;
    for (std::uint32_t i = 0; i < length; ++i) text += HexDigits(bytes[i], 2);
    return text;
  }

  MemorySource& memory_;
  InfoMode mode_;
  EcuInfoResult& out_;
  bool active_ = true;    // the current branch's tests hold so far
  bool taken_ = false;    // an earlier branch of the current chain held
  bool hasFind_ = false;  // where the branch's last test held
  std::uint32_t find_ = 0;
  bool chainUnread_ = false;  // a test of the current chain met bytes that could not be read
};

}  // namespace

EcuInfoResult ApplyInfoRules(std::uint32_t family, MemorySource& memory, InfoMode mode) {
  EcuInfoResult result;
  const FamilyRules* rules = FindRules(family);
  if (rules == nullptr) return result;
  RuleRun run(memory, mode, result);
  for (std::span<const InfoStep> part : rules->parts) run.Run(part);
  // The rules work on the raw bytes (family 7 compares them in byte order); the values are
  // Windows-1252 text, like the language files, and leave here as UTF-8. The ECU file stores
  // them back in Windows-1252, so every byte survives.
  for (int f = static_cast<int>(InfoField::HardwareNumber); f <= static_cast<int>(InfoField::Engine); ++f) {
    std::string& value = result.values.Field(static_cast<InfoField>(f));
    value = AnsiToUtf8(value);
  }
  return result;
}

SerialRange InfoSerialRange(std::uint32_t family) {
  const FamilyRules* rules = FindRules(family);
  return rules != nullptr ? rules->serial : SerialRange{};
}

EcuInfoResult ReadLiveEcuInfo(std::uint32_t family, const LiveReads& reads) {
  LiveSource target(reads);
  const SerialRange serial = InfoSerialRange(family);
  target.LoadSerialRange(serial.address, serial.length);
  return ApplyInfoRules(family, target, InfoMode::Live);
}

EcuInfoResult ExtractImageEcuInfo(std::uint32_t family, std::span<const std::uint8_t> ext,
                                  std::span<const std::uint8_t> intFlash, std::span<const std::uint8_t> ser) {
  ImageSource images(ext, intFlash, ser);
  return ApplyInfoRules(family, images, InfoMode::Images);
}

}  // namespace quorix
