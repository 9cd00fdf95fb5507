#include "platform/FileIo.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

namespace quorix {

namespace {

std::filesystem::path TempNameFor(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
  std::filesystem::path name = target.filename();
  name += suffix;
  return name;
}

// Why `path` cannot be a file we write, or empty. An existing target is a regular file (replaced
// safely) or a character device the user named (/dev/null, a serial line: written in place);
// anything else (a pipe, a socket, a block device) is never written, and never replaced.
std::string TargetProblem(const std::filesystem::path& path) {
  if (path.empty() || path.filename().empty()) return "no file name";
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  if (std::filesystem::is_directory(status)) return "is a directory";
  if (std::filesystem::is_regular_file(status) || std::filesystem::is_character_file(status)) return {};
  return "not a regular file";
}

// The target is a device that takes what is written to it where it is: renaming a file over it
// would replace the device node itself.
bool IsCharacterDevice(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_character_file(path, ec);
}

// A fresh temporary name in the folder of `path`, where a rename over it stays on one disk.
std::filesystem::path TempPathBeside(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  return dir / TempNameFor(path);
}

#ifdef _WIN32
std::string SystemMessage(DWORD code) {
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

FileResult Failure(DWORD code) {
  return {false, SystemMessage(code)};
}

// Opens `path` as CreateFileW does with these arguments and closes it again: empty, or why not.
std::string OpenProblem(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD attributes) {
  const HANDLE file = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemMessage(::GetLastError());
  ::CloseHandle(file);
  return {};
}

// Every byte into the open file: 0, or the system's error code.
DWORD WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      // A write that took nothing may leave no error code: it is a failure all the same.
      const DWORD code = ::GetLastError();
      return code != 0 ? code : ERROR_WRITE_FAULT;
    }
    done += written;
  }
  return 0;
}

// Every byte into the open file, flushed to the disk with `flush`, and the file closed: 0, or the
// system's error code.
DWORD WriteAndClose(HANDLE file, std::span<const std::uint8_t> bytes, bool flush) {
  DWORD code = WriteAll(file, bytes);
  if (code == 0 && flush && !::FlushFileBuffers(file)) code = ::GetLastError();
  if (code != 0) {
    ::CloseHandle(file);
    return code;
  }
  return ::CloseHandle(file) ? 0 : ::GetLastError();
}

// A device takes the bytes where it is.
FileResult WriteInPlace(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(::GetLastError());
  if (const DWORD code = WriteAndClose(file, bytes, false)) return Failure(code);
  return {true, {}};
}

// The bytes into a new file `temp`, flushed to the disk, then moved over `target` in one step
// that is itself written through before it returns.
FileResult WriteAndReplace(const std::filesystem::path& temp, const std::filesystem::path& target,
                           std::span<const std::uint8_t> bytes) {
  const HANDLE file =
      ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(::GetLastError());
  if (const DWORD code = WriteAndClose(file, bytes, true)) return Failure(code);
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Failure(::GetLastError());
  return {true, {}};
}
#else
// Opens `path` with `flags` and closes it again: empty, or why not.
std::string OpenProblem(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

// Every byte into the open file: empty, or the reason it stopped.
std::string WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return "no more bytes taken";
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Every byte into the open file, synced to the disk with `sync`, and the file closed: empty, or
// the reason it stopped.
std::string WriteAndClose(int fd, std::span<const std::uint8_t> bytes, bool sync) {
  std::string error = WriteAll(fd, bytes);
  if (error.empty() && sync && ::fsync(fd) != 0) error = std::strerror(errno);
  if (!error.empty()) {
    ::close(fd);
    return error;
  }
  return ::close(fd) == 0 ? std::string() : std::strerror(errno);
}

// A device takes the bytes where it is.
FileResult WriteInPlace(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {false, std::strerror(errno)};
  // Most devices cannot be synced (EINVAL); what they took is theirs.
  std::string error = WriteAndClose(fd, bytes, false);
  return {error.empty(), std::move(error)};
}
#endif

}  // namespace

FileResult SaveFileSafely(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  FileResult result;
  result.error = TargetProblem(path);
  if (!result.error.empty()) return result;
  if (IsCharacterDevice(path)) return WriteInPlace(path, bytes);
  std::error_code ec;
  const std::filesystem::path temp = TempPathBeside(path);

#ifdef _WIN32
  const FileResult written = WriteAndReplace(temp, path, bytes);
  if (!written.ok) {
    std::filesystem::remove(temp, ec);
    return written;
  }
#else
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  result.error = WriteAndClose(fd, bytes, true);
  if (!result.error.empty()) {
    std::filesystem::remove(temp, ec);
    return result;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    result.error = ec.message();
    std::filesystem::remove(temp, ec);
    return result;
  }
#endif
  result.ok = true;
  return result;
}

FileResult CheckCanCreate(const std::filesystem::path& path) {
  FileResult result;
  result.error = TargetProblem(path);
  if (!result.error.empty()) return result;
  if (IsCharacterDevice(path)) {
    // Written in place later: it must open for writing now.
#ifdef _WIN32
    result.error =
        OpenProblem(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
#else
    result.error = OpenProblem(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
#endif
    result.ok = result.error.empty();
    return result;
  }
  std::error_code ec;
  const std::filesystem::path temp = TempPathBeside(path);
#ifdef _WIN32
  result.error = OpenProblem(temp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
#else
  result.error = OpenProblem(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
#endif
  if (!result.error.empty()) return result;
  std::filesystem::remove(temp, ec);
  result.ok = true;
  return result;
}

std::string ReadProblem(const std::filesystem::path& path, std::size_t maxBytes) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return ec.message();
  if (std::filesystem::is_directory(status)) return "is a directory";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return ec.message();
  if (size > maxBytes) return "larger than " + std::to_string(maxBytes) + " bytes";
#ifdef _WIN32
  return OpenProblem(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
#else
  return OpenProblem(path, O_RDONLY | O_CLOEXEC);
#endif
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
  return !ca.empty() && ca == cb;
}

std::optional<std::vector<std::uint8_t>> LoadWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::nullopt;
  return bytes;
}

}  // namespace quorix
