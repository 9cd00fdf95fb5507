#pragma once
// The commands that need no adapter: info, export, change-info, diff, identify-images, edc16 and
// sim-profiles.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliOptions.h"
#include "sequences/ImageDiff.h"

namespace quorix::cli {

struct ImagePaths {
  std::string ext, intFlash, eeprom;
};

// change-info: the values to type into the information record, by field, in the order given;
// "Modified ECU File" when set.
struct InfoEdits {
  std::vector<std::pair<std::size_t, std::string>> values;
  std::optional<bool> modified;
};

int RunInfo(const GlobalOptions& options, const std::filesystem::path& file, const ProgramPlace& place);
int RunExport(const GlobalOptions& options, const std::filesystem::path& file, const ImagePaths& outputs,
              const ProgramPlace& place);
int RunChangeInfo(const GlobalOptions& options, const std::filesystem::path& file, const InfoEdits& edits,
                  const ProgramPlace& place);
int RunIdentifyImages(const GlobalOptions& options, const ImagePaths& inputs, const ProgramPlace& place);
int RunEdc16(const GlobalOptions& options, bool encode, const std::filesystem::path& in,
             const std::filesystem::path& out, const ProgramPlace& place);
// diff: exit 0 when the files are equal, 1 when they differ, 2 when one cannot be compared.
int RunDiff(const GlobalOptions& options, const std::filesystem::path& a, const std::filesystem::path& b,
            const DiffChoice& choice, const ProgramPlace& place);
int RunSimProfiles();

}  // namespace quorix::cli
