#pragma once
// Shared helpers of the profile tests: building a simulator that must build, reading a memory
// the way the profile facts name it, and a scratch directory per test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/boards/ProfileBoard.h"
#include "sim/boards/Simulator.h"

namespace quorix::testing {

inline std::unique_ptr<sim::Simulator> Build(std::string_view profile, const sim::SimulatorOptions& options = {}) {
  std::string error;
  auto sim = sim::Simulator::Create(profile, options, &error);
  EXPECT_NE(sim, nullptr) << profile << ": " << error;
  return sim;
}

// A memory as the microcontroller sees it: internal flash from 0, the external chip through its
// board wiring, the serial EEPROM's array.
inline std::vector<std::uint8_t> MemoryOf(sim::Simulator& sim, sim::Memory memory) {
  switch (memory) {
    case sim::Memory::kInternal: {
      const auto flash = sim.Ecu().InternalFlash();
      return {flash.begin(), flash.end()};
    }
    case sim::Memory::kExternal:
      return sim.ExternalWiring() ? sim.ExternalWiring()->MicrocontrollerView() : std::vector<std::uint8_t>{};
    case sim::Memory::kEeprom: {
      const auto bytes = sim.Eeprom();
      return {bytes.begin(), bytes.end()};
    }
  }
  return {};
}

// Names of the profiles that satisfy `wanted`, for parameterised tests, and their test names.
template <typename Predicate>
std::vector<std::string> ProfileNamesWhere(Predicate wanted) {
  std::vector<std::string> names;
  for (const auto& f : sim::Profiles())
    if (wanted(f)) names.emplace_back(f.name);
  return names;
}

inline std::string ParamName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

inline std::string TextAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
  if (at > bytes.size()) return {};
  length = std::min(length, bytes.size() - at);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

class ScratchDir {
public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / ("quorix-sim-profiles-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

}  // namespace quorix::testing
