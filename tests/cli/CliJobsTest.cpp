// quorix-cli end to end on virtual ECUs: the jobs a user runs, as the program prints them.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#endif

#include "cli/CliRun.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"

namespace quorix::testing {
namespace {

class CliJobsTest : public CliTest {
protected:
  // changed.ktr: the virtual ECU with one byte of its external flash changed at `offset`; the
  // chip's contents that programming it must leave.
  std::vector<std::uint8_t> ChangedEcuFile(std::size_t offset) {
    EXPECT_EQ(Run(Args(kSim, {"--sim-save-dir", "before", "identify"})).status, 0);
    auto ext = Bytes("before/ext.bin");
    if (ext.size() <= offset) return {};
    ext[offset] ^= 0xA5;
    EXPECT_TRUE(SaveFileSafely(Path("changed.bin"), ext).ok);
    EXPECT_EQ(Run(Args(kSim, {"--sim-ext", "changed.bin", "read-ecu", "changed.ktr"})).status, 0);
    return ext;
  }
};

TEST_F(CliJobsTest, ReadEcuThenWriteEcuRewritesNothing) {
  const CliResult read = Run(Args(kSim, {"read-ecu", "a.ktr", "--brand", "Audi", "--plate", "AB 123"}));
  ASSERT_EQ(read.status, 0) << read.err;
  for (const char* line : {"Family Identified: EDC16 Audi VW", "Info ECU", "POWER ON", "Ready...",
                           "Reading Am29BL802C...", "Reading Block at: 0x008C0000", "Reading Internal Flash ...",
                           "Reading Configuration Block", "Ok", "POWER OFF"})
    EXPECT_TRUE(read.Has(line)) << line << "\n" << read.out;
  EXPECT_TRUE(read.Has("Saving: a.ktr"));
  EXPECT_GE(read.CountPrefix("Chk8:"), 2u);
  EXPECT_GE(read.CountPrefix("Total time: "), 2u);
  EXPECT_EQ(read.Lines().back(), "POWER OFF");

  const CliResult info = Run({"info", "a.ktr"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(info.Has("Brand:   Audi"));
  EXPECT_TRUE(info.Has("License Plate:   AB123"));
  EXPECT_TRUE(info.Has("ECU recognized as:   EDC16 Audi VW"));

  const CliResult write = Run(Args(kSim, {"--yes", "write-ecu", "a.ktr"}));
  ASSERT_EQ(write.status, 0) << write.out << write.err;
  EXPECT_GT(write.CountPrefix("Testing Block at"), 0u);
  EXPECT_EQ(write.CountPrefix("Erasing Block at"), 0u);
  // Flash blocks have 8-digit addresses; the serial EEPROM is always written again (4 digits).
  for (const std::string& line : write.Lines())
    EXPECT_FALSE(line.rfind("Writing Block at: 0x", 0) == 0 && line.size() == 28) << line;
  EXPECT_FALSE(write.Has("Failed"));
}

// Export, change a few bytes with another tool, take them back into a file, write it: only the
// sector that differs is rewritten, and the virtual ECU holds the new bytes.
TEST_F(CliJobsTest, ChangedImageRewritesExactlyTheBlocksThatDiffer) {
  ASSERT_EQ(Run(Args(kSim, {"read-ecu", "a.ktr"})).status, 0);
  const CliResult exported = Run({"export", "a.ktr"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_TRUE(exported.Has("a.bin"));
  auto ext = Bytes("a.bin");
  ASSERT_EQ(ext.size(), 0x100000u);
  ext[0x30010] ^= 0xA5;
  ext[0x30011] ^= 0x5A;
  ASSERT_TRUE(SaveFileSafely(Path("changed.bin"), ext).ok);
  // The changed chip contents into a file again: read them from a virtual ECU that holds them.
  ASSERT_EQ(Run(Args(kSim, {"--sim-ext", "changed.bin", "read-ecu", "changed.ktr"})).status, 0);

  const CliResult write =
      Run(Args(kSim, {"--yes", "--sim-save-dir", "saved", "write-ecu", "changed.ktr"}));
  ASSERT_EQ(write.status, 0) << write.out << write.err;
  EXPECT_EQ(write.CountPrefix("Erasing Block at"), 1u) << write.out;
  EXPECT_TRUE(write.Has("Erasing Block at: 0x00820000"));
  EXPECT_EQ(Bytes("saved/ext.bin"), ext);
}

// An ECU text with a byte above 0x7F: shown converted to UTF-8, kept as the same byte in the file.
TEST_F(CliJobsTest, EcuTextsKeepTheirWindows1252Bytes) {
  ASSERT_EQ(Run(Args(kSim, {"read-eeprom", "e.e2p"})).status, 0);
  auto eeprom = Bytes("e.e2p");
  ASSERT_GE(eeprom.size(), 0x7Du);
  const std::string engine = "R4 2.0L \xC4" "DC";  // the family's engine text at 0x72
  std::copy(engine.begin(), engine.end(), eeprom.begin() + 0x72);
  ASSERT_TRUE(SaveFileSafely(Path("changed.e2p"), eeprom).ok);

  const CliResult read = Run(Args(kSim, {"--sim-eeprom", "changed.e2p", "read-ecu", "a.ktr"}));
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read.Has("Engine: R4 2.0L \xC3\x84" "DC")) << read.out;
  std::vector<std::uint8_t> info;
  ASSERT_TRUE(ReadRecord(Bytes("a.ktr"), rtInfo, info));
  const std::string stored(info.begin(), info.end());
  EXPECT_NE(stored.find("|" + engine + "$$$01|"), std::string::npos) << stored;
}

TEST_F(CliJobsTest, AnotherFamilysFileIsRefused) {
  ASSERT_EQ(Run({"--adapter", "sim:family-1", "read-ecu", "f1.ktr"}).status, 0);
  const CliResult write = Run(Args(kSim, {"--yes", "write-ecu", "f1.ktr"}));
  EXPECT_EQ(write.status, 1);
  EXPECT_NE(write.err.find("Incorrect ECU File (E17)"), std::string::npos) << write.err;
  EXPECT_EQ(write.CountPrefix("Programming"), 0u);
}

TEST_F(CliJobsTest, ShortInternalImageFailsAndLeavesTheEepromAlone) {
  ASSERT_EQ(Run(Args(kSim, {"--sim-save-dir", "before", "read-ecu", "a.ktr"})).status, 0);
  const auto file = Bytes("a.ktr");
  EcuFileContent content;
  std::vector<std::uint8_t> intFlash, ext, ser;
  ASSERT_TRUE(ReadRecord(file, rtInternalFlash, intFlash));
  ASSERT_TRUE(ReadRecord(file, rtExternalFlash, ext));
  ASSERT_TRUE(ReadInfoFields(file, content.info));
  intFlash.resize(intFlash.size() - 4096);
  content.internalFlash = std::span<const std::uint8_t>(intFlash);
  content.externalFlash = std::span<const std::uint8_t>(ext);
  if (ReadRecord(file, rtSerialEeprom, ser)) {
    for (auto& b : ser) b ^= 0xFF;  // would show if it were programmed
    content.serialEeprom = std::span<const std::uint8_t>(ser);
  }
  VirtualClock clock;
  ASSERT_TRUE(SaveEcuFile(Path("short.ktr"), content, clock).ok);

  const CliResult write = Run(Args(kSim, {"--yes", "--sim-save-dir", "after", "write-ecu", "short.ktr"}));
  EXPECT_EQ(write.status, 1);
  EXPECT_TRUE(write.Has("Failed")) << write.out;
  EXPECT_EQ(write.CountPrefix("Programming Serial"), 0u);
  EXPECT_EQ(Bytes("after/eeprom.e2p"), Bytes("before/eeprom.e2p"));
}

TEST_F(CliJobsTest, QuestionWithoutTerminalCancels) {
  ASSERT_EQ(Run(Args(kSim, {"read-ecu", "a.ktr"})).status, 0);
  const CliResult write = Run(Args(kSim, {"write-ecu", "a.ktr"}));
  EXPECT_EQ(write.status, 1);
  const auto lines = write.Lines();
  const auto cancel = std::find(lines.begin(), lines.end(), "Program sequence cancelled by user");
  ASSERT_NE(cancel, lines.end()) << write.out;
  EXPECT_EQ(*(cancel - 1), "");
  EXPECT_EQ(lines.back(), "POWER OFF");
  EXPECT_NE(write.err.find("This will start the program precedure. Continue? -> No"), std::string::npos);
  EXPECT_EQ(write.CountPrefix("Programming"), 0u);
}

TEST_F(CliJobsTest, SingleMemoryReadsAndWrites) {
  const CliResult read = Run(Args(kSim, {"read-int", "a.mpc"}));
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(Bytes("a.mpc").size(), 0x70000u + 4096u);
  const auto lines = read.Lines();
  // The worker's end, then the automatic OFF.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"Ok", "", "Wait Please", "POWER OFF"}));

  ASSERT_TRUE(SaveFileSafely(Path("small.bin"), std::vector<std::uint8_t>(100, 0)).ok);
  const CliResult small = Run(Args(kSim, {"--yes", "write-ext", "small.bin"}));
  EXPECT_EQ(small.status, 1);
  EXPECT_TRUE(small.Has("File size error (E16)"));

  const CliResult write = Run(Args(kSim, {"--yes", "write-int", "a.mpc"}));
  EXPECT_EQ(write.status, 0) << write.out << write.err;
  EXPECT_EQ(write.CountPrefix("Erasing Block at"), 0u);
}

TEST_F(CliJobsTest, UnknownFamily) {
  const CliResult off = Run({"--adapter", "sim:mpc555-unknown", "identify"});
  EXPECT_EQ(off.status, 1);
  EXPECT_EQ(off.Lines().back(), "Unknown family: please send the files to support@velmara.example");
  EXPECT_NE(off.err.find("002  EDC16 Audi VW"), std::string::npos);

  const CliResult assumed = Run({"--adapter", "sim:mpc555-unknown", "--family", "2", "identify"});
  EXPECT_EQ(assumed.status, 0) << assumed.err;
  EXPECT_TRUE(assumed.Has("Assumed Family: EDC16 Audi VW"));
  EXPECT_FALSE(assumed.Has("POWER ON"));
  EXPECT_EQ(assumed.Lines().back(), "POWER OFF");

  // A family of another microcontroller class is no choice.
  const CliResult wrongClass = Run({"--adapter", "sim:mpc555-unknown", "--family", "64", "identify"});
  EXPECT_EQ(wrongClass.status, 1);
  EXPECT_FALSE(wrongClass.Has("Assumed Family: BOSCH VAG MED9.5 FSI - MED9.1 TFSI"));
}

TEST_F(CliJobsTest, IdentifyTraceAndLanguage) {
  const CliResult identify = Run(Args(kSim, {"--trace", "t.txt", "--lang", "2", "identify"}));
  ASSERT_EQ(identify.status, 0) << identify.err;
  const std::string trace = ReadText(Path("t.txt"));
  EXPECT_NE(trace.find("OpenEx"), std::string::npos);
  EXPECT_GT(std::count(trace.begin(), trace.end(), '\n'), 100);
  // The Italian file's texts.
  const CliResult english = Run(Args(kSim, {"identify"}));
  EXPECT_NE(identify.out, english.out);
  EXPECT_EQ(identify.Lines().size(), english.Lines().size());
}

// The vendor-library path end to end: the simulator behind the twelve FT_* functions of a shared
// library (as a workshop's Quorix.dll would be) reads the same ECU as the simulator itself.
TEST_F(CliJobsTest, ReadEcuThroughAVendorStyleLibraryGivesTheSameFile) {
  const CliResult direct = Run(Args(kSim, {"read-ecu", "sim.ktr"}));
  ASSERT_EQ(direct.status, 0) << direct.err;
  // Made absolute here: the program runs in the test's folder.
  const std::string library = PathToUtf8(std::filesystem::absolute(QUORIX_SIMD2XX));
  const CliResult loaded = Run({"--adapter", "d2xx:" + library, "read-ecu", "d2xx.ktr"});
  ASSERT_EQ(loaded.status, 0) << loaded.out << loaded.err;
  EXPECT_TRUE(loaded.Has("Family Identified: EDC16 Audi VW")) << loaded.out;
  EXPECT_EQ(loaded.Lines().back(), "POWER OFF");

  const auto simFile = Bytes("sim.ktr"), d2xxFile = Bytes("d2xx.ktr");
  for (const std::uint16_t type : {rtExternalFlash, rtInternalFlash, rtSerialEeprom}) {
    std::vector<std::uint8_t> fromSim, fromD2xx;
    ASSERT_TRUE(ReadRecord(simFile, type, fromSim)) << type;
    ASSERT_TRUE(ReadRecord(d2xxFile, type, fromD2xx)) << type;
    EXPECT_EQ(fromSim, fromD2xx) << type;
  }
  // The file reports agree line for line but for the user id, date and time of each run.
  const auto simInfo = Run({"info", "sim.ktr"}).Lines(), d2xxInfo = Run({"info", "d2xx.ktr"}).Lines();
  ASSERT_EQ(simInfo.size(), d2xxInfo.size());
  ASSERT_FALSE(simInfo.empty());
  const auto beforeUserId = [](const std::string& line) { return line.substr(0, line.find("User ID:")); };
  EXPECT_EQ(beforeUserId(simInfo[0]), beforeUserId(d2xxInfo[0]));
  for (std::size_t i = 1; i < simInfo.size(); ++i) {
    if (simInfo[i].rfind("Date:", 0) == 0 || simInfo[i].rfind("Time:", 0) == 0) continue;
    EXPECT_EQ(simInfo[i], d2xxInfo[i]) << i;
  }
}

#ifndef _WIN32
// quorix-cli in `dir` with `args`, standard output on `out`, no input, standard error discarded.
pid_t SpawnCli(const std::filesystem::path& dir, const std::vector<std::string>& args, int out) {
  std::vector<std::string> all = Args({QUORIX_CLI}, args);
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string settings = "QUORIX_SETTINGS=memory";
  char* const envp[] = {settings.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    dup2(out, STDOUT_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(99);
    execve(argv[0], argv.data(), envp);
    _exit(98);
  }
  return child;
}

// Standard output into a pipe whose reader has gone, as after `| head -1`: the write still runs to
// its end and switches the ECU off.
TEST_F(CliJobsTest, AReaderThatGoesAwayDoesNotStopAWrite) {
  const auto ext = ChangedEcuFile(0x30010);
  ASSERT_FALSE(ext.empty());

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const pid_t child =
      SpawnCli(dir_.Path(), Args(kSim, {"--yes", "--sim-save-dir", "after", "write-ecu", "changed.ktr"}), ends[1]);
  close(ends[1]);
  ASSERT_GT(child, 0);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(Bytes("after/ext.bin"), ext);
}

// Ctrl-C while a sector is being rewritten: the sector is finished and verified, the run ends
// "Terminated by user" at a later block boundary (the job is asked within 50 ms), and the ECU is
// switched off. The job is held just before the sector's write line by a one-page pipe that is
// full up to that line.
TEST_F(CliJobsTest, InterruptEndsAtABlockBoundaryAndSwitchesOff) {
  const auto ext = ChangedEcuFile(0x10010);  // in the sector at 0x808000
  ASSERT_FALSE(ext.empty());
  const std::vector<std::string> write = Args(kSim, {"--yes", "--sim-save-dir", "after", "write-ecu", "changed.ktr"});
  const CliResult whole = Run(write);
  ASSERT_EQ(whole.status, 0) << whole.out;
  const std::size_t before = whole.out.find("Writing Block at: 0x00808000");
  ASSERT_NE(before, std::string::npos);
  ASSERT_LT(before, 4000u);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
  const std::string filler(4095 - before, 'x');
  ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  const pid_t child = SpawnCli(dir_.Path(), write, ends[1]);
  close(ends[1]);
  ASSERT_GT(child, 0);
  // Held once everything before the line is in the pipe (the line goes out with the newline that
  // ends the line before it).
  int queued = 0;
  for (int waiting = 0; waiting < 20000 && queued != 4094; ++waiting) {
    if (ioctl(ends[0], FIONREAD, &queued) != 0) break;
    usleep(1000);
  }
  if (queued != 4094) kill(child, SIGKILL);
  EXPECT_EQ(queued, 4094);
  kill(child, SIGINT);
  // The job's main thread asks within 50 ms while the sector's write still waits on the pipe; the
  // margin is for a loaded machine, where 200 ms was seen to be too short.
  usleep(2000000);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);

  out.erase(0, filler.size());
  EXPECT_NE(out.find("Writing Block at: 0x00808000\nTesting Block at: 0x00808000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Terminated by user\n\nTotal time: "), std::string::npos) << out;
  ASSERT_GE(out.size(), 23u);
  EXPECT_EQ(out.substr(out.size() - 23), "\nWait Please\nPOWER OFF\n");
  EXPECT_EQ(Bytes("after/ext.bin"), ext);
}

#else
// Ctrl-C through the console control handler: the running write ends at a block boundary
// ("Terminated by user" after a block's test, never between its write and its test) and the ECU
// is switched off. The test makes a console of its own for quorix-cli.exe to share, and presses
// Ctrl-C there while ignoring it itself.
// The write goes through the simulator's D2XX library, where the program keeps real time: every
// sector erase then takes its second or so, long enough to press the key in the middle.
TEST_F(CliJobsTest, CtrlCInTheConsoleEndsAtABlockBoundaryAndSwitchesOff) {
  ASSERT_EQ(Run(Args(kSim, {"--sim-save-dir", "before", "identify"})).status, 0);
  auto ext = Bytes("before/ext.bin");
  ASSERT_FALSE(ext.empty());
  for (auto& b : ext) b ^= 0xA5;  // every sector differs: a long write
  ASSERT_TRUE(SaveFileSafely(Path("changed.bin"), ext).ok);
  ASSERT_EQ(Run(Args(kSim, {"--sim-ext", "changed.bin", "read-ecu", "changed.ktr"})).status, 0);

  const std::string adapter = "d2xx:" + PathToUtf8(std::filesystem::absolute(QUORIX_SIMD2XX));
  std::wstring commandLine = WindowsQuote(PathFromUtf8(QUORIX_CLI).native());
  for (const std::string& arg :
       {std::string("--adapter"), adapter, std::string("--yes"), std::string("write-ecu"), std::string("changed.ktr")})
    commandLine += L" " + WindowsQuote(PathFromUtf8(arg).native());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE out = ::CreateFileW((dir_ / "write.out").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  ::SetEnvironmentVariableW(L"QUORIX_SETTINGS", L"memory");
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console could be made here";
  ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.Path().c_str(),
                               &startup, &process));
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // after the start: children inherit it
  ::CloseHandle(out);
  ::CloseHandle(in);
  // Pressed once the first block is being written.
  bool writing = false;
  for (int waited = 0; waited < 12000 && !writing && ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
       ++waited) {
    writing = ReadText(dir_ / "write.out").find("Writing Block at") != std::string::npos;
    if (!writing) ::Sleep(10);
  }
  EXPECT_TRUE(writing);
  EXPECT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::SetConsoleCtrlHandler(nullptr, FALSE);

  CliResult result;
  result.out = ReadText(dir_ / "write.out");
  EXPECT_EQ(code, 1u) << result.out;
  const auto lines = result.Lines();
  const auto terminated = std::find(lines.begin(), lines.end(), "Terminated by user");
  ASSERT_NE(terminated, lines.end()) << result.out;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Wait Please", "POWER OFF"}));
  // Every block written before the stop was also tested: none was left half done.
  for (auto line = lines.begin(); line != terminated; ++line)
    if (line->rfind("Writing Block at: ", 0) == 0) {
      ASSERT_NE(line + 1, lines.end());
      EXPECT_EQ(*(line + 1), "Testing Block at: " + line->substr(18)) << result.out;
    }
}
#endif

TEST_F(CliJobsTest, FailedReadLeavesNoFile) {
  const CliResult read = Run(Args(kSim, {"--sim-fault", "power-cut=1500", "read-ecu", "a.ktr"}));
  EXPECT_EQ(read.status, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("a.ktr")));
  EXPECT_TRUE(read.Has("Failed"));
}

}  // namespace
}  // namespace quorix::testing
