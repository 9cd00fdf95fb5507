#pragma once
// A fresh folder for the running test under the system's temporary folder, named after the test
// and the process (tests of one program run side by side under ctest), removed with everything
// in it when the object goes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace quorix::testing {

class TestDirectory {
public:
  // InMemory: under /dev/shm where there is one, for tests that write many files whose
  // durability they do not judge (each write's journal is flushed to the disk at every record).
  enum class Place { Temporary, InMemory };
  explicit TestDirectory(const std::string& prefix, Place place = Place::Temporary) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    std::error_code error;
    const bool memory = place == Place::InMemory && std::filesystem::is_directory("/dev/shm", error);
    path_ = (memory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Files and folders directly inside.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

private:
  std::filesystem::path path_;
};

}  // namespace quorix::testing
