/*
 * Tests the durable append-only file, the folder creation that makes every missing parent, and the
 * user data folder. The file tests check both the bytes on disk and what each failing call leaves
 * behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/FileIo.h"
#include "platform/UserDataFolder.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TestDirectory;

TEST(DurableFile, GrowsByWholeAppendsAndNeverReusesAFile) {
  TestDirectory dir("quorix-durable");
  const std::filesystem::path path = dir / "job.journal";
  {
    DurableFile file;
    // Create writes the first bytes to a new file. An empty append succeeds and adds nothing, so
    // the size is 3 + 5000 + 0 = 5003.
    ASSERT_TRUE(file.Create(path, Bytes{1, 2, 3}).ok);
    ASSERT_TRUE(file.Append(Bytes(5000, 0xA5)).ok);
    ASSERT_TRUE(file.Append(Bytes{}).ok);
    EXPECT_EQ(file.Size(), 5003u);
    // What was appended is in the file while it is still open (another program may read it).
    EXPECT_EQ(LoadWholeFile(path)->size(), 5003u);
    // Moving passes the open file on. The source is no longer open, and the moved object goes on
    // appending.
    DurableFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(moved.Append(Bytes{9}).ok);
    ASSERT_TRUE(moved.Close().ok);
    EXPECT_FALSE(moved.Append(Bytes{9}).ok) << "a closed file takes nothing more";
  }
  Bytes expected = {1, 2, 3};
  expected.insert(expected.end(), 5000, 0xA5);
  expected.push_back(9);
  EXPECT_EQ(*LoadWholeFile(path), expected);

  DurableFile again;
  // Create refuses any existing path and reports why.
  const FileResult existing = again.Create(path, Bytes{7});
  EXPECT_FALSE(existing.ok) << "an existing file is never taken over";
  EXPECT_FALSE(existing.error.empty());
  EXPECT_EQ(*LoadWholeFile(path), expected) << "and is left as it was";
}

TEST(DurableFile, FoldersAreMadeWithTheirParentsOrTheReasonGiven) {
  TestDirectory dir("quorix-durable");
  // All missing parents are made in one call, and repeating it succeeds.
  EXPECT_TRUE(CreateFoldersDurably(dir / "a" / "b" / "c").ok);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(CreateFoldersDurably(dir / "a" / "b" / "c").ok) << "an existing folder is fine";
  { std::ofstream(dir / "plain") << "x"; }
  // It fails when a parent is a plain file, and when the target itself is a file.
  const FileResult insideFile = CreateFoldersDurably(dir / "plain" / "sub");
  EXPECT_FALSE(insideFile.ok);
  EXPECT_FALSE(insideFile.error.empty());
  const FileResult isFile = CreateFoldersDurably(dir / "plain");
  EXPECT_FALSE(isFile.ok);
  EXPECT_TRUE(FlushFolder(dir.Path()).ok);
}

TEST(UserDataFolder, EndsInTheProgramsOwnFolder) {
  // Built from the user's home. Its last two path parts are fixed names, and the path is absolute.
  const std::filesystem::path folder = UserDataFolder();
  ASSERT_FALSE(folder.empty()) << "the test environment has a home";
  EXPECT_EQ(folder.filename(), "Quorix");
  EXPECT_EQ(folder.parent_path().filename(), "Velmara");
  EXPECT_TRUE(folder.is_absolute());
}

}  // namespace
}  // namespace quorix
