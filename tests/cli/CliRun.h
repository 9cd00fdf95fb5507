#pragma once
// Runs the built quorix-cli with its own settings file, no terminal on standard input, and
// standard output and error captured apart.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileIo.h"
#include "testkit/TestDirectory.h"

namespace quorix::testing {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Has(const std::string& line) const {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::size_t CountPrefix(const std::string& prefix) const {
    const auto lines = Lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliTest : public ::testing::Test {
protected:
  CliResult Run(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    std::string command = "cd " + ShellQuote(dir_.Path().string()) + " && QUORIX_SETTINGS=" +
                          ShellQuote((dir_ / "settings.ini").string()) + " " + ShellQuote(QUORIX_CLI);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command += " <" + ShellQuote(input) + " >" + ShellQuote((dir_ / ".out").string()) + " 2>" +
               ShellQuote((dir_ / ".err").string());
    const int raw = std::system(command.c_str());
    CliResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadText(dir_ / ".out");
    result.err = ReadText(dir_ / ".err");
    std::filesystem::remove(dir_ / ".out");
    std::filesystem::remove(dir_ / ".err");
    return result;
  }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  std::vector<std::uint8_t> Bytes(const std::string& name) const {
    return LoadWholeFile(Path(name)).value_or(std::vector<std::uint8_t>{});
  }

  TestDirectory dir_{"quorix-cli"};
};

}  // namespace quorix::testing
