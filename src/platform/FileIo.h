#pragma once
// Whole-file reads and safe whole-file writes. Every file the program writes goes through
// SaveFileSafely: the bytes go to a temporary file in the same directory, which is flushed and
// then renamed over the target, so a failure never destroys the previous file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorix {

struct FileResult {
  bool ok = false;
  std::string error;  // the system's reason when !ok, for logs
};

// A target that exists must be a regular file, or a character device the user named
// (/dev/null, a serial line), which takes the bytes in place instead: renaming over it would
// replace the device node. Anything else (a pipe, a socket, a block device) is refused, never
// replaced.
FileResult SaveFileSafely(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Whether a file could be written at `path` now, found by creating and removing a temporary
// file beside it (the target itself is not touched): the system's reason when not.
FileResult CheckCanCreate(const std::filesystem::path& path);

// Why `path` cannot be read as a whole file of at most maxBytes: the system's reason, "is a
// folder" or the size limit; empty when it can be.
std::string ReadProblem(const std::filesystem::path& path, std::size_t maxBytes);

// Both paths name the same file (or would, once written): hard links and symbolic links
// included, and for a file that does not exist yet the same place after normalisation.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole file, or nullopt when it cannot be read or is larger than maxBytes.
std::optional<std::vector<std::uint8_t>> LoadWholeFile(const std::filesystem::path& path,
                                                       std::size_t maxBytes = 256u * 1024u * 1024u);

}  // namespace quorix
