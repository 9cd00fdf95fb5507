#pragma once
// What the file information dialog shows of an ECU file: its report lines, which images it
// holds, the captions of the export buttons and the EDC16 indicator.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ecufile/BackupImages.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/InfoText.h"
#include "identification/FamilyIdentification.h"
#include "languages/Texts.h"

namespace quorix {

// The three images of a file as its records give them (empty where a record is missing or cannot
// be read; a bad byte sum is ignored).
struct EcuFileImages {
  std::vector<std::uint8_t> externalFlash;
  std::vector<std::uint8_t> internalFlash;
  std::vector<std::uint8_t> serialEeprom;
  bool hasExternalFlash = false;  // a record of the type exists
  bool hasInternalFlash = false;
  bool hasSerialEeprom = false;
  // How each record read; anything but Ok or NotFound is a damaged record.
  RecordStatus externalFlashStatus = RecordStatus::NotFound;
  RecordStatus internalFlashStatus = RecordStatus::NotFound;
  RecordStatus serialEepromStatus = RecordStatus::NotFound;
  // An incomplete backup: the ranges it lacks; or its list of them is damaged.
  std::vector<MemoryRanges> lacking;
  bool lackingDamaged = false;
  bool Damaged() const;
};

EcuFileImages ReadEcuFileImages(std::span<const std::uint8_t> file);

// The external flash image of a file holds the microcontroller's view; it is shown and exported
// in the EDC16 file view when the images say EDC16, the image can be transformed and the
// encryption option is set.
bool ImageEdc16Condition(const ImageIdentification& judged, bool edc16Encryption);

struct FileInfo {
  bool loaded = false;  // false: no readable information record; nothing else is filled
  bool damaged = false;  // an image record is damaged: the report says which
  std::vector<std::string> lines;
  InfoFields fields;
  ImageIdentification judged;  // IdentifyImages on the three images
  bool encryptionIndicator = false;
  bool exportExternalFlash = false;  // the export buttons
  bool exportInternalFlash = false;
  bool exportSerialEeprom = false;
  std::string externalFlashCaption;
  std::string internalFlashCaption;
};

// LoadEcuFileInfo on a file already in memory.
FileInfo LoadEcuFileInfo(std::span<const std::uint8_t> file, bool edc16Encryption, const Texts& texts);

// The report lines alone, from the fields, the images (external flash already in the view to
// show) and the family recognised from them.
std::vector<std::string> FileInfoReportLines(const InfoFields& fields, const EcuFileImages& images,
                                             std::uint32_t recognizedFamily, const Texts& texts);

}  // namespace quorix
