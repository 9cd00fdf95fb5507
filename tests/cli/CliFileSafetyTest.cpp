// Files quorix-cli must not harm or trust blindly: device nodes and pipes where a file is
// expected, settings that are no regular file, a trace that would replace a file unasked, an ECU
// file that one reader refuses and another would program from, a typed value that passes for one
// read from the ECU, and the file counter of two programs at once.

#include "cli/CliRun.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quorix::testing {
namespace {

class CliFileSafetyTest : public CliTest {
protected:
  // a.ktr read from the virtual ECU.
  void ReadEcuFile() {
    const CliResult read = Run(Args(kSim, {"read-ecu", "a.ktr"}));
    ASSERT_EQ(read.status, 0) << read.err;
    file_ = Bytes("a.ktr");
  }
  std::vector<std::uint8_t> file_;
};

// Every reader reads an ECU file alike: one whose information record info calls not valid is
// not programmed by the writes of one memory either, and nobody is asked about "another family".
TEST_F(CliFileSafetyTest, AFileInfoCallsNotValidIsProgrammedByNoWrite) {
  ReadEcuFile();
  std::vector<std::uint8_t> bad = file_;
  // The information record is the last: one of its text bytes changed, its byte sum no longer
  // holds.
  bad[bad.size() - 3] ^= 0x01;
  ASSERT_TRUE(SaveFileSafely(Path("bad.ktr"), bad).ok);
  const CliResult info = Run({"info", "bad.ktr"});
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.err.find("File not valid! (E20)\nbad.ktr: Information: record damaged (wrong byte sum)"),
            std::string::npos)
      << info.err;
  for (const char* command : {"write-ext", "write-int", "write-eeprom"}) {
    const CliResult write = Run(Args(kSim, {"--yes", command, "bad.ktr"}));
    EXPECT_EQ(write.status, 1) << command;
    EXPECT_NE(write.out.find("File not valid! (E20)\nbad.ktr: Information: record damaged (wrong byte sum)"),
              std::string::npos)
        << command << "\n" << write.out;
    EXPECT_EQ(write.err.find("another family"), std::string::npos) << write.err;
    EXPECT_EQ(write.CountPrefix("Programming"), 0u) << write.out;
  }
  const CliResult writeEcu = Run(Args(kSim, {"--yes", "write-ecu", "bad.ktr"}));
  EXPECT_EQ(writeEcu.status, 1);
  EXPECT_NE(writeEcu.err.find("Incorrect ECU File (E17)\nbad.ktr: Information: record damaged (wrong byte sum)"),
            std::string::npos)
      << writeEcu.err;
}

// A typed value never passes for one read from the ECU.
TEST_F(CliFileSafetyTest, ChangeInfoRefusesTheEcuMarkInATypedValue) {
  EcuFileContent content;
  content.info[info::FamilyNumber] = "2";
  content.info[info::EngineType] = "R4";  // typed
  VirtualClock clock;
  ASSERT_TRUE(SaveEcuFile(Path("typed.ktr"), content, clock).ok);
  const auto before = Bytes("typed.ktr");
  const CliResult marked = Run({"change-info", "typed.ktr", "--engine", "X$$$01"});
  EXPECT_EQ(marked.status, 1);
  EXPECT_NE(marked.err.find("Engine Type: ends with $$$01, the mark of a value read from the ECU"), std::string::npos)
      << marked.err;
  EXPECT_EQ(Bytes("typed.ktr"), before);
  EXPECT_EQ(Run({"change-info", "typed.ktr", "--engine", "X$$$02"}).status, 0);
}

// An existing trace file is replaced only after the question every other output gets.
TEST_F(CliFileSafetyTest, TheTraceAsksBeforeItReplacesAFile) {
  ASSERT_TRUE(SaveFileSafely(Path("t.txt"), std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}).ok);
  const CliResult kept = Run(Args(kSim, {"--trace", "t.txt", "identify"}));
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(kept.out.empty()) << kept.out;  // asked before the ECU is switched on
  EXPECT_NE(kept.err.find("t.txt: The File already exists, Do you want to replace it? -> No"), std::string::npos)
      << kept.err;
  EXPECT_EQ(Bytes("t.txt"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  const CliResult replaced = Run(Args(kSim, {"--yes", "--trace", "t.txt", "identify"}));
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_GT(Bytes("t.txt").size(), 4u);
}

#ifndef _WIN32

bool IsFifo(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_fifo(path, error);
}

// A pipe where a file is expected: never read (it would hang), never written, never replaced,
// and said before the ECU is switched on.
TEST_F(CliFileSafetyTest, PipesAreRefusedBeforeTheWork) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {Args(kSim, {"--yes", "read-ext", "pipe"}), "File path error (E18)\npipe: not a regular file"},
      {Args(kSim, {"--yes", "write-ext", "pipe"}), "File error (E15)\npipe: not a regular file"},
      {Args(kSim, {"--yes", "write-ecu", "pipe"}), "File error (E15)\npipe: not a regular file"},
      {Args(kSim, {"--yes", "--trace", "pipe", "identify"}), "--trace pipe: not a regular file"},
      {{"--yes", "export", "a.ktr", "--ext", "pipe"}, "File path error (E18)\npipe: not a regular file"},
  };
  ReadEcuFile();
  for (const Case& c : cases) {
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("POWER ON"), std::string::npos) << result.out;
    EXPECT_TRUE(IsFifo(Path("pipe"))) << c.err;
  }
}

// Settings that are no regular file: refused in one line by every command, before anything
// reads them (a pipe hung every command, info too).
TEST_F(CliFileSafetyTest, SettingsThatAreNoRegularFileAreRefused) {
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0666), 0);
  ReadEcuFile();
  const std::string command = "cd " + ShellQuote(dir_.Path().string()) + " && QUORIX_SETTINGS=fifo.ini timeout 20 " +
                              ShellQuote(QUORIX_CLI) + " info a.ktr </dev/null >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2) << "124 is the timeout: the program hung";
  EXPECT_EQ(ReadText(Path("err.txt")),
            "quorix-cli: the settings file fifo.ini is not a regular file; remove it, or set QUORIX_SETTINGS to "
            "another file (or to memory)\n");
  EXPECT_TRUE(IsFifo(Path("fifo.ini")));
}

// The tests below make device nodes, only ever on a tmpfs mounted over /dev in a mount namespace
// of their own: the machine's /dev is never touched.
class CliDeviceNodeTest : public CliFileSafetyTest {
protected:
  void SetUp() override {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no private mount namespace here (unshare -m is not permitted): device nodes are not tried";
  }
  // `script` run in a private mount namespace with a tmpfs on /dev holding null, zero, full and
  // urandom; its exit status.
  int InPrivateDev(const std::string& script) {
    const std::string setup =
        "set -e; mount -t tmpfs -o size=1m,mode=755 quorix-test /dev; mknod -m 666 /dev/null c 1 3; "
        "mknod -m 666 /dev/zero c 1 5; mknod -m 666 /dev/full c 1 7; mknod -m 666 /dev/urandom c 1 9; set +e; ";
    const std::string command = "cd " + ShellQuote(dir_.Path().string()) + " && unshare -m sh -c " +
                                ShellQuote(setup + script) + " >out.txt 2>err.txt </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Cli() const { return "QUORIX_SETTINGS=" + ShellQuote((dir_ / "settings.ini").string()) + " " + ShellQuote(QUORIX_CLI); }
};

// A device the user names takes the bytes where it is; the device node is never replaced by a
// file. A full one says so, with the system's reason.
TEST_F(CliDeviceNodeTest, ADeviceNamedAsOutputIsWrittenInPlace) {
  const int status =
      InPrivateDev(Cli() + " --adapter sim:family-2 --yes read-ext /dev/null; echo \"null $?\"; stat -c %F /dev/null; " +
                   Cli() + " --adapter sim:family-2 --yes read-ext /dev/full; echo \"full $?\"; stat -c %F /dev/full");
  ASSERT_EQ(status, 0) << ReadText(Path("err.txt"));
  const std::string out = ReadText(Path("out.txt"));
  EXPECT_NE(out.find("null 0\ncharacter special file\n"), std::string::npos) << out;
  EXPECT_NE(out.find("full 1\ncharacter special file\n"), std::string::npos) << out;
  EXPECT_NE(out.find("File path error (E18)\n/dev/full: No space left on device\n"), std::string::npos) << out;
}

// A read onto a full disk says why it could not save, as Read ECU does.
TEST_F(CliDeviceNodeTest, AReadOntoAFullDiskSaysWhy) {
  const int status = InPrivateDev("mkdir -p small && mount -t tmpfs -o size=64k quorix-small small && " + Cli() +
                                  " --adapter sim:family-2 read-ext small/ext.bin; echo \"status $?\"; ls small");
  ASSERT_EQ(status, 0) << ReadText(Path("err.txt"));
  const std::string out = ReadText(Path("out.txt"));
  EXPECT_NE(out.find("File path error (E18)\nsmall/ext.bin: No space left on device\n"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ext.bin\n", out.find("status 1")), std::string::npos) << "nothing half-written: " << out;
}

// Settings through a link to a device: refused, and the device stays a device.
TEST_F(CliDeviceNodeTest, SettingsLinkedToADeviceAreRefused) {
  const int status = InPrivateDev("ln -s /dev/null linked.ini && QUORIX_SETTINGS=linked.ini timeout 60 " + ShellQuote(QUORIX_CLI) +
                                  " --adapter sim:family-2 read-ecu a.ktr; echo \"status $?\"; stat -c %F /dev/null");
  ASSERT_EQ(status, 0) << ReadText(Path("err.txt"));
  EXPECT_NE(ReadText(Path("out.txt")).find("status 2\ncharacter special file\n"), std::string::npos)
      << ReadText(Path("out.txt"));
  EXPECT_NE(ReadText(Path("err.txt")).find("the settings file linked.ini is not a regular file"), std::string::npos)
      << ReadText(Path("err.txt"));
}

#endif

}  // namespace
}  // namespace quorix::testing
