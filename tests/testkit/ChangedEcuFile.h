#pragma once
// An ECU file made from another with its images changed: the files a write or a compare is given
// in the command-line tests and the benchmarks (WriteChangedEcuFile needs no test framework).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"

namespace quorix::testing {

// `file` again at `path`, each memory's image passed through `change` first; the information
// record as it was. False when `file` has no information record or the new file cannot be saved.
inline bool WriteChangedEcuFile(std::span<const std::uint8_t> file, const std::filesystem::path& path,
                                const std::function<void(std::uint16_t type, std::vector<std::uint8_t>& image)>& change) {
  EcuFileContent content;
  std::vector<std::uint8_t> images[3];
  const std::uint16_t types[3] = {rtInternalFlash, rtExternalFlash, rtSerialEeprom};
  std::optional<std::span<const std::uint8_t>>* slots[3] = {&content.internalFlash, &content.externalFlash,
                                                            &content.serialEeprom};
  for (int i = 0; i < 3; ++i) {
    if (!ReadRecord(file, types[i], images[i])) continue;
    change(types[i], images[i]);
    *slots[i] = std::span<const std::uint8_t>(images[i]);
  }
  if (!ReadInfoFields(file, content.info)) return false;
  VirtualClock clock;
  return SaveEcuFile(path, content, clock).ok;
}

// The same inside a test: a failure ends it.
inline void SaveChangedEcuFile(std::span<const std::uint8_t> file, const std::filesystem::path& path,
                               const std::function<void(std::uint16_t type, std::vector<std::uint8_t>& image)>& change) {
  ASSERT_TRUE(WriteChangedEcuFile(file, path, change));
}

// The change of the backup tests: three external flash sectors (at 1/4, 1/2 and 3/4 of the chip),
// block 0 (whose erase takes the configuration block along) and another internal flash block, and
// two serial EEPROM bytes (the first page and the last).
inline void ChangeSectorsOfEveryMemory(std::uint16_t type, std::vector<std::uint8_t>& image) {
  const std::size_t size = image.size();
  if (type == rtExternalFlash)
    for (const std::size_t at : {size / 4 + 0x10, size / 2 + 0x20, size * 3 / 4 + 0x30}) image.at(at) ^= 0x5A;
  if (type == rtInternalFlash)
    for (const std::size_t at : {std::size_t{0x104}, (size - 4096) / 2 + 4}) image.at(at) ^= 0x5A;
  if (type == rtSerialEeprom)
    for (const std::size_t at : {std::size_t{0x10}, size - 1}) image.at(at) ^= 0x5A;
}

}  // namespace quorix::testing
