#include "platform/DurableFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace quorix {

namespace {

#ifdef _WIN32
std::string SystemReason(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

std::string LastReason() { return SystemReason(::GetLastError()); }
#else
std::string LastReason() { return std::strerror(errno); }

// Every byte, through short writes and interruptions.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
#endif

FileResult Ok() { return {true, {}}; }

}  // namespace

DurableFile::~DurableFile() { Close(); }

DurableFile::DurableFile(DurableFile&& other) noexcept { *this = std::move(other); }

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
  if (this != &other) {
    Close();
#ifdef _WIN32
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
    failed_ = std::exchange(other.failed_, false);
    size_ = std::exchange(other.size_, 0);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool DurableFile::IsOpen() const {
#ifdef _WIN32
  return handle_ != nullptr;
#else
  return fd_ >= 0;
#endif
}

void DurableFile::Fail() { failed_ = true; }

FileResult DurableFile::Create(const std::filesystem::path& path, std::span<const std::uint8_t> first) {
  Close();
  failed_ = false;
  size_ = 0;
  path_ = path;
#ifdef _WIN32
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Fail();
    return {false, LastReason()};
  }
  handle_ = file;
#else
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    Fail();
    return {false, LastReason()};
  }
#endif
  FileResult result = Append(first);
  if (result.ok && path.has_parent_path()) result = FlushFolder(path.parent_path());
  if (!result.ok) {
    // Nothing of a file that could not be set up in full is left behind.
    Close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    Fail();
  }
  return result;
}

FileResult DurableFile::Append(std::span<const std::uint8_t> bytes) {
  if (!IsOpen() || failed_) return {false, "the file is not open for writing"};
#ifdef _WIN32
  const auto handle = static_cast<HANDLE>(handle_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      const std::string reason = LastReason();
      LARGE_INTEGER end;
      end.QuadPart = static_cast<LONGLONG>(size_);
      if (::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(handle);
      Fail();
      return {false, reason};
    }
    done += written;
  }
  if (!::FlushFileBuffers(handle)) {
    Fail();
    return {false, LastReason()};
  }
#else
  if (!WriteAll(fd_, bytes)) {
    const std::string reason = LastReason();
    // A record cut short stays recognisable as such; this only keeps the file tidy.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) ::fsync(fd_);
    Fail();
    return {false, reason};
  }
  if (::fsync(fd_) != 0) {
    Fail();
    return {false, LastReason()};
  }
#endif
  size_ += bytes.size();
  return Ok();
}

FileResult DurableFile::Close() {
  if (!IsOpen()) return Ok();
#ifdef _WIN32
  const bool closed = ::CloseHandle(static_cast<HANDLE>(handle_)) != 0;
  handle_ = nullptr;
#else
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
#endif
  return closed ? Ok() : FileResult{false, LastReason()};
}

FileResult FlushFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
  // NTFS journals its folder entries; a folder handle cannot be flushed without raised rights.
  (void)folder;
  return Ok();
#else
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {false, LastReason()};
  const bool synced = ::fsync(fd) == 0;
  const std::string reason = synced ? std::string() : LastReason();
  ::close(fd);
  return synced ? Ok() : FileResult{false, reason};
#endif
}

FileResult CreateFoldersDurably(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return Ok();
  // The folders that do not exist yet, outermost first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(at, ec)) break;
    missing.insert(missing.begin(), at);
    if (at == at.parent_path()) break;
  }
  for (const std::filesystem::path& at : missing) {
    if (!std::filesystem::create_directory(at, ec) && ec) return {false, ec.message()};
    const FileResult flushed = FlushFolder(at.has_parent_path() ? at.parent_path() : std::filesystem::path("."));
    if (!flushed.ok) return flushed;
  }
  if (!std::filesystem::is_directory(folder, ec)) return {false, "not a folder"};
  return Ok();
}

}  // namespace quorix
