#pragma once
// A file that only grows and whose every append is on the disk before the call returns: a new
// file is created (never an existing one reused), each Append writes all its bytes and flushes
// them, and the folder entry of the new file is flushed at creation. The backup journal rests on
// it: what it guards is erased right after an append returns.
//
// Owned by one thread at a time; moved, never copied. A failed call leaves the object unusable
// (every later Append fails) and says why in the system's words.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileIo.h"

namespace quorix {

class DurableFile {
public:
  DurableFile() = default;
  ~DurableFile();
  DurableFile(DurableFile&& other) noexcept;
  DurableFile& operator=(DurableFile&& other) noexcept;
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Creates `path`, which must not exist yet, with `first` as its content, flushes it and then
  // the folder that holds it.
  FileResult Create(const std::filesystem::path& path, std::span<const std::uint8_t> first);
  // Writes every byte at the end and flushes the file. On failure the bytes this call wrote are
  // cut off again when the system allows it, so the file ends where the last good append ended.
  FileResult Append(std::span<const std::uint8_t> bytes);
  // Closes the file (nothing is lost: every append was flushed already).
  FileResult Close();

  bool IsOpen() const;
  std::uint64_t Size() const { return size_; }
  const std::filesystem::path& Path() const { return path_; }

private:
  void Fail();
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool failed_ = false;
  std::uint64_t size_ = 0;
  std::filesystem::path path_;
};

// Flushes the entry of `folder` in its own parent folder (after creating `folder`), and the
// folder itself (after creating a file in it). Where the system keeps folder entries safe by
// itself (Windows) there is nothing to do.
FileResult FlushFolder(const std::filesystem::path& folder);

// Creates `folder` and the parents it lacks, flushing each new entry into its parent.
FileResult CreateFoldersDurably(const std::filesystem::path& folder);

}  // namespace quorix
