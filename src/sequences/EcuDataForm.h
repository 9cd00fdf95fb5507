#pragma once
// The values of the Save ECU Data dialog: as Read ECU opens it in new-file mode and the
// information record Read ECU builds from them, and as Change File Data opens it on an existing
// file, with the dialog's rules (typing, Get Info From ..., the Updated/Original Data switch).

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "communication/Mpc5xx.h"
#include "ecufile/EcuFile.h"
#include "ecufile/InfoText.h"
#include "languages/Texts.h"

namespace quorix {

struct EcuDataForm {
  std::string caption;
  std::string fileNumber;  // shown by the dialog, written by Read ECU
  std::uint32_t familyNumber = 0;  // the family Change File Data saves (field 12)
  // The dialog's controls by the information field they fill (Brand -> info::Brand, ...).
  // Fields the dialog has no control for stay empty.
  InfoFields fields;
  // For the kEcuMarkFields: the value came from the ECU (read-only, bold) and is saved with the
  // ECU mark; otherwise the user types it.
  std::array<bool, kInfoFieldCount> extracted{};
  bool modified = false;  // "Modified ECU File"
};

// The dialog's typing rules: every "|" becomes a blank; the licence plate also loses its blanks.
std::string TypedText(std::string_view text);
std::string TypedPlate(std::string_view text);
// Both rules by field, and one more for the fields the ECU may fill: a typed value never ends
// with the ECU mark, or it would pass for one read from the ECU once the file is read again (the
// character that completes the mark is not taken).
std::string TypedFieldText(std::size_t field, std::string_view text);

// The notes as the file keeps them, from text with "\n" line breaks (the window's memo, the
// command line's --notes): CR LF line breaks, by the typing rules.
std::string NotesFromTyped(std::string_view text);
// The notes as a multi-line edit shows them: "\n" line breaks.
std::string NotesForEditing(std::string_view stored);

enum class TypingResult {
  Typed,
  ReadOnly,  // a field the dialog shows read-only: nothing typed there is taken
  EcuMark,   // the value ends with the ECU mark
};

// A value typed into a field of the dialog, by the typing rules. The form is unchanged unless
// Typed: for a field the dialog shows read-only (family, date, time, microcontroller, external
// flash and an ECU-extracted field) whatever tries to change it, and for a value of one of the
// ECU's fields that ends with the ECU mark.
TypingResult TypeIntoField(EcuDataForm& form, std::size_t field, std::string_view text);

// The label of a field in the dialog, in the current language ("Chassis Number").
std::string InfoFieldLabel(std::size_t field, const Texts& texts);

// Date and time as the dialog shows them: the locale's short date and long time.
std::string ShortDateText(std::chrono::system_clock::time_point when);
std::string LongTimeText(std::chrono::system_clock::time_point when);

// What Read ECU takes from the identified ECU besides the dialog.
struct EcuFileFacts {
  std::uint32_t family = 0;
  std::string externalFlashName;  // empty when the ECU has no external flash
  DataLines externalFlashWiring = DataLines::Plain;
  std::string microcontrollerName;
  std::string userId;
};

// The 26 information fields of a new ECU file: the dialog's values trimmed (ECU-extracted ones
// followed by the ECU mark), the ECU facts, the versions and the file number.
InfoFields InfoFromForm(const EcuDataForm& form, const EcuFileFacts& facts);

// Change File Data: the dialog filled from an existing file's information fields. The
// ECU-extracted fields show their value without the mark and are extracted exactly when it was
// marked; "Modified ECU File" follows field 14 when it is "0" or "1" and stays `modifiedBefore`
// otherwise; the caption names the file's own program version, format version and user.
EcuDataForm FormFromFileInfo(const InfoFields& fields, bool modifiedBefore, const Texts& texts);

// Get Info From ...: brand, model, version, licence plate, customer and notes from another
// file's information record; each ECU-extracted field that is typed takes the other file's
// value without the mark (extracted ones keep the ECU's value); "Modified ECU File" is ticked.
// False, the form unchanged, when the other file's information record cannot be read.
bool TakeInfoFromFile(EcuDataForm& form, std::span<const std::uint8_t> otherFile);

// What "Updated Data" replaces and "Original Data" puts back.
struct EcuDataView {
  std::uint32_t familyNumber = 0;
  std::string familyName, microcontroller, externalFlash;
  std::array<std::string, kEcuMarkFields.size()> texts;
  std::array<bool, kEcuMarkFields.size()> extracted{};
};

EcuDataView SaveDataView(const EcuDataForm& form);
void RestoreDataView(EcuDataForm& form, const EcuDataView& view);

// "Updated Data": the family identified from the file's images becomes the family to save and
// is shown by name; an empty microcontroller or external flash field is filled from what the
// images tell; each ECU-extracted field shows the value found in the images (extracted) or is
// cleared (typed). `file` is the whole ECU file.
void ApplyUpdatedData(EcuDataForm& form, std::span<const std::uint8_t> file, const Texts& texts);

// The information change that Save Data writes: the dialog's values with the typing rules
// applied, "Modified ECU File" as field 14, the family number it holds.
InfoChange InfoChangeFromForm(const EcuDataForm& form);

}  // namespace quorix
