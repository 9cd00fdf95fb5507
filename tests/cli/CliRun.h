/*
 * Runs the built program in the test's own directory with standard output and error sent to .out
 * and .err files there, then reads both into a CliResult and deletes the files. POSIX runs go
 * through std::system with every word single-quoted, after making sure settings.ini names that
 * directory as FolderKtr. Windows runs build a CreateProcessW command line. Path and Bytes resolve
 * UTF-8 names against the same directory.
 */
#pragma once
// Runs the built quorix-cli with its own settings (a file; on Windows, where settings files need
// the Qt build, none kept), no terminal on standard input, and standard output and error
// captured apart.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "testkit/TestDirectory.h"

namespace quorix::testing {

// status stays -1 when the program could not be started or did not exit normally; out and err hold
// the raw captured bytes.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;

  // Splits out, not err, at '\n'; a final line without a newline is still kept, and an empty out
  // gives no lines.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
#ifdef _WIN32
      if (!line.empty() && line.back() == '\r') line.pop_back();  // text-mode output ends lines with CR LF
#endif
      lines.push_back(line);
    }
    return lines;
  }
  // Whole-line equality, so a line with extra text before or after does not match.
  bool Has(const std::string& line) const {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // rfind(prefix, 0) only looks for a match starting at index 0, so this counts lines that begin
  // with prefix.
  std::size_t CountPrefix(const std::string& prefix) const {
    const auto lines = Lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

#ifdef _WIN32
// One argument as CommandLineToArgvW reads it back.
inline std::wstring WindowsQuote(const std::wstring& text) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: before a quote they are doubled plus one
    // more escapes the quote, so a\"b becomes "a\\\"b".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}
#endif

// Inside single quotes the shell treats nothing specially; a quote closes, adds an escaped quote
// and reopens, so it's becomes 'it'\''s'.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Binary mode keeps CR LF as written; a missing file gives an empty string.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The virtual ECU most tests run on, and a command line made of two parts.
inline const std::vector<std::string> kSim = {"--adapter", "sim:family-2"};

inline std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class CliTest : public ::testing::Test {
protected:
#ifdef _WIN32
  CliResult Run(const std::vector<std::string>& args) {
    std::wstring commandLine = WindowsQuote(PathFromUtf8(QUORIX_CLI).native());
    for (const std::string& arg : args) commandLine += L" " + WindowsQuote(PathFromUtf8(arg).native());
    // Inheritable handles, together with bInheritHandles TRUE below, let the child use the NUL and
    // capture files as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const wchar_t* name, DWORD access, DWORD disposition) {
      return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE in = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = open((dir_ / ".out").c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = open((dir_ / ".err").c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ::SetEnvironmentVariableW(L"QUORIX_SETTINGS", L"memory");
    CliResult result;
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.Path().c_str(), &startup,
                         &process)) {
      ::WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    // The parent's handles are closed before the capture files are read back and removed.
    for (const HANDLE handle : {in, out, err}) ::CloseHandle(handle);
    result.out = ReadText(dir_ / ".out");
    result.err = ReadText(dir_ / ".err");
    std::filesystem::remove(dir_ / ".out");
    std::filesystem::remove(dir_ / ".err");
    return result;
  }
#else
  // The backups of the writes go beside the ECU files: the test's own folder, not the one beside
  // the built program, unless the test chose another one.
  void KeepBackupsHere() {
    const std::filesystem::path file = dir_ / "settings.ini";
    std::string settings = ReadText(file);
    // A FolderKtr the test wrote itself is left as it is.
    if (settings.find("FolderKtr=") != std::string::npos) return;
    const std::string line = "FolderKtr=" + dir_.Path().string() + "\n";
    const std::size_t general = settings.find("[General]\n");
    if (general == std::string::npos)
      settings = "[General]\n" + line + settings;
    else
      settings.insert(general + 10, line);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << settings;
  }

  CliResult Run(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    KeepBackupsHere();
    std::string command = "cd " + ShellQuote(dir_.Path().string()) + " && " + environment_ + "QUORIX_SETTINGS=" +
                          ShellQuote((dir_ / "settings.ini").string()) + " " + ShellQuote(QUORIX_CLI);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command += " <" + ShellQuote(input) + " >" + ShellQuote((dir_ / ".out").string()) + " 2>" +
               ShellQuote((dir_ / ".err").string());
    const int raw = std::system(command.c_str());
    CliResult result;
    // A program ended by a signal gets -1 rather than an exit code.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadText(dir_ / ".out");
    result.err = ReadText(dir_ / ".err");
    std::filesystem::remove(dir_ / ".out");
    std::filesystem::remove(dir_ / ".err");
    return result;
  }
#endif

  // `name` is UTF-8, as on the command line.
  std::filesystem::path Path(const std::string& name) const { return dir_.Path() / PathFromUtf8(name); }
  std::vector<std::uint8_t> Bytes(const std::string& name) const {
    // A missing or unreadable file reads as empty, which the tests use to skip memories a profile
    // lacks.
    return LoadWholeFile(Path(name)).value_or(std::vector<std::uint8_t>{});
  }

  TestDirectory dir_{"quorix-cli"};
  // "NAME=value " items put before the program on its command line (Linux).
  std::string environment_;
};

}  // namespace quorix::testing
