// The Windows side of the platform layer, run under Wine by scripts/run-windows-tests.sh: the
// settings where the window program's QSettings keeps them, the vendor library's search order,
// safe saving over a file another program holds open, and the console control handler.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/D2xxApi.h"
#include "platform/DisplayCheck.h"
#include "platform/FileIo.h"
#include "platform/Interrupts.h"
#include "platform/LoadedD2xx.h"
#include "platform/OneCopyMutex.h"
#include "platform/ProgramStart.h"
#include "platform/windows/RegistrySettingsStore.h"
#include "platform/windows/WideText.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

// The key QSettings(NativeFormat, UserScope, "Velmara", "Quorix") reads and writes.
constexpr const wchar_t* kQSettingsUserKey = L"Software\\Velmara\\Quorix";

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

std::optional<RawValue> QueryRaw(HKEY root, const wchar_t* key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
  RawValue value;
  DWORD size = 0;
  LSTATUS status = ::RegQueryValueExW(opened, name, nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.data.resize(size);
    status = ::RegQueryValueExW(opened, name, nullptr, &value.type, value.data.data(), &size);
  }
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

void SetRaw(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY opened = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  ::RegCloseKey(opened);
}

void DeleteRaw(HKEY root, const wchar_t* key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
  ::RegDeleteValueW(opened, name);
  ::RegCloseKey(opened);
}

RawValue Sz(const std::wstring& text) {
  RawValue value{REG_SZ, std::vector<BYTE>((text.size() + 1) * sizeof(wchar_t))};
  std::memcpy(value.data.data(), text.c_str(), value.data.size());
  return value;
}

RawValue Dword(std::uint32_t number) {
  RawValue value{REG_DWORD, std::vector<BYTE>(sizeof number)};
  std::memcpy(value.data.data(), &number, sizeof number);
  return value;
}

bool operator==(const RawValue& a, const RawValue& b) {
  return a.type == b.type && a.data == b.data;
}

// The user's own values of the names a test touches come back when it ends.
class UserSettingsTest : public ::testing::Test {
protected:
  static constexpr const wchar_t* kNames[] = {L"IdLanguage", L"DozUve16Interleave", L"DozUve16Cript", L"DozUve16UserId",
                                              L"DozUve16Counter"};
  void SetUp() override {
    for (const wchar_t* name : kNames) {
      saved_.push_back(QueryRaw(HKEY_CURRENT_USER, kQSettingsUserKey, name));
      DeleteRaw(HKEY_CURRENT_USER, kQSettingsUserKey, name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      DeleteRaw(HKEY_CURRENT_USER, kQSettingsUserKey, kNames[i]);
      if (saved_[i])
        SetRaw(HKEY_CURRENT_USER, kQSettingsUserKey, kNames[i], saved_[i]->type, saved_[i]->data.data(),
               static_cast<DWORD>(saved_[i]->data.size()));
    }
  }

  std::vector<std::optional<RawValue>> saved_;
};

TEST_F(UserSettingsTest, WrittenWhereAndAsQSettingsKeepsThem) {
  RegistrySettingsStore store;
  ASSERT_TRUE(store.WriteDword("IdLanguage", 2));
  ASSERT_TRUE(store.WriteText("DozUve16Interleave", "45"));
  ASSERT_TRUE(store.WriteText("DozUve16UserId", "@home"));  // QSettings' escape for a leading '@'

  EXPECT_EQ(QueryRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"IdLanguage"), Dword(2));
  EXPECT_EQ(QueryRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"DozUve16Interleave"), Sz(L"45"));
  EXPECT_EQ(QueryRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"DozUve16UserId"), Sz(L"@@home"));

  RegistrySettingsStore again;
  EXPECT_EQ(again.ReadDword("IdLanguage"), 2u);
  EXPECT_EQ(again.ReadText(SettingsScope::CurrentUser, "DozUve16Interleave"), "45");
  EXPECT_EQ(again.ReadText(SettingsScope::CurrentUser, "DozUve16UserId"), "@home");
  EXPECT_EQ(ReadNumberSetting(again, "DozUve16Interleave", 30), 45);
}

// Values another program wrote: as QSettings reads them, a DWORD is also its decimal text and a
// numeric text is also a number; anything else is no value.
TEST_F(UserSettingsTest, ReadsValuesOfEitherTypeAsQSettingsDoes) {
  const std::uint32_t three = 3;
  SetRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"DozUve16Cript", REG_DWORD, &three, sizeof three);
  const std::wstring seven = L"7";  // stored without its terminating zero
  SetRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"IdLanguage", REG_SZ, seven.c_str(),
         static_cast<DWORD>(seven.size() * sizeof(wchar_t)));
  const std::wstring accented = L"Citt\u00e0";
  SetRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"DozUve16UserId", REG_SZ, accented.c_str(),
         static_cast<DWORD>((accented.size() + 1) * sizeof(wchar_t)));
  const BYTE binary[] = {1, 2, 3};
  SetRaw(HKEY_CURRENT_USER, kQSettingsUserKey, L"DozUve16Counter", REG_BINARY, binary, sizeof binary);

  RegistrySettingsStore store;
  EXPECT_EQ(store.ReadText(SettingsScope::CurrentUser, "DozUve16Cript"), "3");
  EXPECT_EQ(store.ReadDword("IdLanguage"), 7u);
  EXPECT_EQ(store.ReadText(SettingsScope::CurrentUser, "DozUve16UserId"), "Citt\u00e0");
  EXPECT_EQ(store.ReadText(SettingsScope::CurrentUser, "DozUve16Counter"), std::nullopt);
  EXPECT_EQ(store.ReadDword("DozUve16UserId"), std::nullopt);
  EXPECT_EQ(store.ReadText(SettingsScope::CurrentUser, "DozUve16Interleave"), std::nullopt);
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 30);
}

// The machine-wide image folders are read from HKEY_LOCAL_MACHINE, never written.
TEST(MachineSettings, ReadFromTheOldProgramsKey) {
  const std::wstring key = std::wstring(L"SOFTWARE\\Quorix-test-") + std::to_wstring(::GetCurrentProcessId());
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS)
    GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
  ::RegCloseKey(opened);
  const std::wstring dir = L"D:\\Immagini";
  SetRaw(HKEY_LOCAL_MACHINE, key.c_str(), L"ImageUpDir", REG_SZ, dir.c_str(),
         static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t)));
  RegistrySettingsStore store(L"Software\\Quorix-test-user", key);
  EXPECT_EQ(store.ReadText(SettingsScope::LocalMachine, "ImageUpDir"), "D:\\Immagini");
  EXPECT_EQ(store.ReadText(SettingsScope::LocalMachine, "ImageDownDir"), std::nullopt);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  EXPECT_EQ(std::wstring(RegistrySettingsStore::kMachineKey), L"SOFTWARE\\Melodat\\Dromo 7000\\Opzioni");
}

// Without a library the default search (Quorix.dll beside the program, then the system's
// ftd2xx.dll) opens nothing and says what it tried; with Quorix.dll beside the program, that one
// is used.
TEST(VendorLibrarySearch, QuorixDllBesideTheProgramThenTheSystemsFtd2xx) {
  const std::filesystem::path beside = ProgramFile().parent_path() / "Quorix.dll";
  std::filesystem::remove(beside);
  {
    LoadedD2xx none;
    EXPECT_FALSE(none.Loaded());
    FtHandle handle = kInvalidHandle;
    EXPECT_EQ(none.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle), kFtDeviceNotOpened);
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_NE(none.LastError().find("Quorix.dll"), std::string::npos) << none.LastError();
    EXPECT_NE(none.LastError().find("ftd2xx.dll"), std::string::npos) << none.LastError();
  }
  std::filesystem::copy_file(QUORIX_D2XX_STUB, beside);
  {
    LoadedD2xx found;
    ASSERT_TRUE(found.Loaded()) << found.LastError();
    FtHandle handle = kInvalidHandle;
    EXPECT_EQ(found.OpenEx("STUB0001", kFtOpenBySerialNumber, &handle), kFtOk);
    EXPECT_EQ(found.Close(handle), kFtOk);
  }
  std::filesystem::remove(beside);
}

// A target that another program holds open cannot be replaced: the save fails, the old file is
// whole and no temporary file is left.
TEST(SafeSave, ATargetHeldOpenKeepsItsContents) {
  testing::TestDirectory dir("quorix-windows");
  const auto file = dir / "held.ktr";
  const std::vector<std::uint8_t> before{1, 2, 3};
  ASSERT_TRUE(SaveFileSafely(file, before).ok);
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const FileResult result = SaveFileSafely(file, std::vector<std::uint8_t>{9});
  ::CloseHandle(held);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(LoadWholeFile(file), before);
  EXPECT_EQ(dir.Entries(), 1u);
}

// Ctrl-C reaches the console control handler, which only notes it: the job decides where to stop.
TEST(ConsoleControl, CtrlCIsNotedNotFatal) {
  // A console of its own: the event goes to every process attached to the console.
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console could be made here";
  CatchInterrupts();
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  for (int waited = 0; waited < 1000 && !Interrupted(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Interrupted());
}

// A Windows desktop has no DISPLAY variable, and needs none.
TEST(DisplayCheck, AWindowsSessionAlwaysHasADisplay) {
  ASSERT_EQ(::_putenv("DISPLAY="), 0);
  ASSERT_EQ(::_putenv("QT_QPA_PLATFORM="), 0);
  EXPECT_EQ(MissingDisplayReason(), "");
}

// The window program's one-copy lock; a name of the test's own, so a running quorix.exe in the same
// session does not matter.
TEST(OneCopyMutex, OneOwnerInTheSessionUntilReleasedOrItsThreadEnds) {
  const std::string name = "QuorixTest-OneCopyMutex-" + std::to_string(::GetCurrentProcessId());
  using State = OneCopyMutex::State;
  {
    OneCopyMutex first(name);
    ASSERT_EQ(first.Result(), State::Acquired);
    // The same thread again (a Windows mutex alone would let it in), and another thread.
    EXPECT_EQ(OneCopyMutex(name).Result(), State::HeldElsewhere);
    State other = State::Unsupported;
    std::thread([&] { other = OneCopyMutex(name).Result(); }).join();
    EXPECT_EQ(other, State::HeldElsewhere);
  }
  EXPECT_EQ(OneCopyMutex(name).Result(), State::Acquired);

  // A holder that ended without releasing it (a copy that crashed) leaves it to the next one.
  std::thread([&] {
    HANDLE crashed = ::CreateMutexW(nullptr, FALSE, WidenUtf8(name).c_str());
    ASSERT_EQ(::WaitForSingleObject(crashed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  }).join();
  EXPECT_EQ(OneCopyMutex(name).Result(), State::Acquired);
}

}  // namespace
}  // namespace quorix
