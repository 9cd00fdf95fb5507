#pragma once
// What differs between two images of a memory, unit by unit of its layout (sector, block,
// configuration block), and between two ECU files: memory by memory, and in their information
// fields. Pure functions with typed results: quorix-cli diff prints them, compare (a file against
// the ECU) and the window's memory map use the same.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ecufile/ByteRanges.h"
#include "ecufile/InfoText.h"
#include "sequences/MemoryLayout.h"

namespace quorix {

struct UnitDiff {
  LayoutUnit unit;
  std::vector<ByteRange> ranges;  // the runs of differing bytes inside the unit, in order
  std::uint64_t bytes = 0;        // differing bytes
};

struct MemoryDiff {
  enum class Presence { Both, OnlyA, OnlyB };
  // Which file's word the layout rests on.
  enum class LayoutFrom { Both, A, B, Neither, Disagree };

  std::uint16_t type = 0;
  MemoryLayout layout;
  Presence presence = Presence::Both;
  LayoutFrom layoutFrom = LayoutFrom::Both;
  std::uint32_t sizeA = 0, sizeB = 0;
  // Compared byte by byte: both files hold the memory, at the layout's size. Otherwise only
  // presence and sizes are told, and the memory counts as differing.
  bool compared = false;
  std::vector<UnitDiff> units;  // the differing units only, in image order
  std::uint64_t bytes = 0;      // differing bytes in all units

  bool Differs() const { return !compared || !units.empty(); }
  // The layout has a configuration block (a known internal flash) and it differs.
  bool HasConfigBlock() const;
  bool ConfigDiffers() const;
};

// `a` and `b` unit by unit of `layout`; both must be layout.size bytes long (else the result
// only tells the sizes).
MemoryDiff DiffImages(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, const MemoryLayout& layout);

struct FieldDiff {
  std::size_t field = 0;
  std::string a, b;
};

// Every field whose stored text differs (the ECU mark counts: a value typed and the same value
// read from the ECU differ).
std::vector<FieldDiff> DiffInfoFields(const InfoFields& a, const InfoFields& b);

// One ECU file as diff takes it: its information fields and the images it holds.
struct DiffSide {
  InfoFields fields;
  struct Image {
    std::uint16_t type = 0;
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Image> images;  // only those the file holds
};

struct DiffChoice {
  bool externalFlash = true;
  bool internalFlash = true;
  bool serialEeprom = true;
  bool fields = true;  // off as soon as the memories are chosen one by one
};

struct FileDiff {
  std::vector<MemoryDiff> memories;  // chosen memories that at least one file holds
  bool fieldsCompared = false;
  std::vector<FieldDiff> fields;     // when compared
  std::uint32_t familyA = 0, familyB = 0;
  bool OtherFamily() const { return familyA != familyB; }
  bool Differs() const;
};

// The memories in the order external flash, internal flash, serial EEPROM. Each is compared in
// the layout both files tell, or the one that only one of them tells; where they tell different
// chips or parts, or neither tells one, in 4096-byte units. Files of other families are compared
// all the same: what differs is shown, and the families are named.
FileDiff DiffEcuFiles(const DiffSide& a, const DiffSide& b, const DiffChoice& choice);

}  // namespace quorix
