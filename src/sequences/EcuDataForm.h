#pragma once
// The values of the Save ECU Data dialog when Read ECU opens it in new-file mode, and the
// information record Read ECU builds from them.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "communication/Mpc5xx.h"
#include "ecufile/InfoText.h"

namespace quorix {

struct EcuDataForm {
  std::string caption;
  std::string fileNumber;  // shown by the dialog, written by Read ECU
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

}  // namespace quorix
