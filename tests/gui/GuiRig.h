#pragma once
// What the GUI tests share: the real windows of one program on a virtual ECU, with the prompts
// answered by the test.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/TAboutBox.h"
#include "app/TfrmExportECU.h"
#include "app/TfrmMain.h"
#include "app/TfrmSaveECUFile.h"
#include "app/TfrmSelectEcuFamily.h"
#include "app/WindowPrompts.h"
#include "app/WindowTranslation.h"
#include "sim/boards/Simulator.h"

namespace quorix::gui {

const std::filesystem::path kLanguages = std::filesystem::path(QUORIX_SOURCE_DIR) / "languages";

// Answers from a script; the family chooser is the real dialog, closed by its close box. The
// other dialogs are shown for real only when the test says what the user does in them.
class ScriptedPrompts final : public WindowPrompts {
public:
  using WindowPrompts::WindowPrompts;
  QStringList messages;
  QStringList questions;
  std::deque<bool> answers;
  QStringList familyItems;
  QList<std::uint32_t> familyNumbers;
  int modalShown = 0;
  // The files the file dialogs choose, in order (nullopt: Cancel; none left: Cancel), and how
  // each dialog was opened.
  std::deque<std::optional<std::filesystem::path>> files;
  std::vector<FileChoice> choices;
  // What the user does in a dialog shown modally (the Save ECU Data dialog, the file information
  // dialog); it must close the dialog. Unset: the dialog is only counted.
  std::function<void(QDialog&)> onModal;
  // What happens while a file dialog is open (the user takes his time, the window goes on).
  std::function<void()> inFileDialog;
  // In order: "busy", "idle" (the hourglass on and off), "message", "question", "file dialog".
  QStringList events;
  int busy = 0;

  void ShowMessage(const std::string& text) override {
    events << "message";
    messages << QString::fromStdString(text);
  }
  void SetBusy(bool on) override {
    busy += on ? 1 : -1;
    events << (on ? "busy" : "idle");
    WindowPrompts::SetBusy(on);
  }
  bool AskYesNo(const std::string& text, const std::string& title) override {
    events << "question";
    questions << QString::fromStdString(title + ": " + text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) override { return Choose(choice); }
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) override { return Choose(choice); }
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) override {
    for (const auto& item : items) {
      familyItems << QString::fromStdString(item.text);
      familyNumbers << item.number;
    }
    // The user closes the dialog with its close box instead of pressing Ok.
    QTimer::singleShot(0, FamilyDialog(), [dialog = FamilyDialog()] { dialog->close(); });
    return WindowPrompts::ChooseFamily(items, warning);
  }
  void ShowModal(QDialog& dialog) override {
    if (&dialog == static_cast<QDialog*>(FamilyDialog())) {
      WindowPrompts::ShowModal(dialog);
      return;
    }
    ++modalShown;
    if (!onModal) return;
    // Run by the dialog's own event loop, as a user's clicks are.
    QTimer::singleShot(0, &dialog, [this, &dialog] { onModal(dialog); });
    WindowPrompts::ShowModal(dialog);
  }
  void OpenAddress(const std::string&) override {}

private:
  std::optional<std::filesystem::path> Choose(const FileChoice& choice) {
    events << "file dialog";
    choices.push_back(choice);
    if (inFileDialog) inFileDialog();
    if (files.empty()) return std::nullopt;
    auto file = files.front();
    files.pop_front();
    return file;
  }
};

// Lets the power-on dots through one at a time: every 400 ms wait of the adapter side waits
// for the test's permit first.
class GatedClock final : public Clock {
public:
  explicit GatedClock(Clock& inner) : inner_(inner) {}
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  std::uint64_t MonotonicMicros() override { return inner_.MonotonicMicros(); }
  std::chrono::system_clock::time_point Now() override { return inner_.Now(); }
  void Sleep(std::uint32_t milliseconds) override {
    if (milliseconds == 400) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return open_ || permits_ > 0; });
      if (!open_) --permits_;
    }
    inner_.Sleep(milliseconds);
  }
  void Permit() {
    std::lock_guard lock(mutex_);
    ++permits_;
    cv_.notify_all();
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

private:
  Clock& inner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int permits_ = 0;
  bool open_ = false;
};

// One program's windows on one device.
struct Program {
  // `stored`: settings the user has from before.
  Program(D2xxApi& device, Clock& clock, std::filesystem::path languages = kLanguages,
          const std::vector<std::pair<std::string, std::string>>& stored = {})
      : texts(std::move(languages), 1), prompts(texts) {
    for (const auto& [name, value] : stored) settings.WriteText(name, value);
    const WindowContext context{device, clock, texts, settings, prompts, kAdapterSerialNumber,
                                std::filesystem::path(data.path().toStdString())};
    main = std::make_unique<TfrmMain>(context);
    prompts.SetOwner(main.get());
    about = new TAboutBox(main.get());
    ecuData = new TfrmSaveECUFile(main.get());
    exportDialog = new TfrmExportECU(main.get());
    families = new TfrmSelectEcuFamily(main.get());
    main->AttachDialogs(about, ecuData, exportDialog, families);
    main->Retranslate();
    main->show();
  }

  template <class T = QWidget>
  T* Find(const char* name) const {
    T* found = main->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no control %s", name);
    return found;
  }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QStringList Log() const { return main->ReportLines(); }
  const MainState State() const { return main->Commands().State(); }
  bool Idle() const { return !State().SequenceRunning; }

  Texts texts;
  MemorySettingsStore settings;
  ScriptedPrompts prompts;
  QTemporaryDir data;
  std::unique_ptr<TfrmMain> main;
  TAboutBox* about = nullptr;
  TfrmSaveECUFile* ecuData = nullptr;
  TfrmExportECU* exportDialog = nullptr;
  TfrmSelectEcuFamily* families = nullptr;
};

// The virtual adapter taking a real millisecond for every write, so that a read lasts long enough
// for the test to act while it runs; or at full speed, unplugged until the test plugs it in.
class SlowDevice final : public D2xxApi {
public:
  explicit SlowDevice(D2xxApi& inner, bool slow = true) : inner_(inner), slow_(slow) {}
  std::atomic<bool> unplugged{false};
  FtStatus OpenEx(const std::string& s, std::uint32_t f, FtHandle* h) override {
    if (unplugged.load()) return kFtDeviceNotFound;
    return inner_.OpenEx(s, f, h);
  }
  FtStatus ResetDevice(FtHandle h) override { return inner_.ResetDevice(h); }
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) override {
    return inner_.SetDataCharacteristics(h, w, s, p);
  }
  FtStatus SetFlowControl(FtHandle h, std::uint16_t f, std::uint8_t on, std::uint8_t off) override {
    return inner_.SetFlowControl(h, f, on, off);
  }
  FtStatus SetDivisor(FtHandle h, std::uint16_t d) override { return inner_.SetDivisor(h, d); }
  FtStatus SetTimeouts(FtHandle h, std::uint32_t r, std::uint32_t w) override { return inner_.SetTimeouts(h, r, w); }
  FtStatus SetUSBParameters(FtHandle h, std::uint32_t i, std::uint32_t o) override {
    return inner_.SetUSBParameters(h, i, o);
  }
  FtStatus Purge(FtHandle h, std::uint32_t m) override { return inner_.Purge(h, m); }
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override { return inner_.SetLatencyTimer(h, ms); }
  FtStatus Write(FtHandle h, const void* b, std::uint32_t n, std::uint32_t* written) override {
    if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return inner_.Write(h, b, n, written);
  }
  FtStatus Read(FtHandle h, void* b, std::uint32_t n, std::uint32_t* read) override { return inner_.Read(h, b, n, read); }
  FtStatus Close(FtHandle h) override { return inner_.Close(h); }
  bool GetDeviceInfo(FtHandle h, FtDeviceInfo* info) override { return inner_.GetDeviceInfo(h, info); }
  bool WorksOnCallerThread() const override { return true; }

private:
  D2xxApi& inner_;
  bool slow_;
};

// A virtual ECU and its program, the adapter found.
struct SimProgram {
  explicit SimProgram(const char* profile, bool slow = false)
      : sim(sim::Simulator::Create(profile)),
        slowDevice(sim->Device()),
        program(slow ? static_cast<D2xxApi&>(slowDevice) : sim->Device(), sim->HostClock()) {
    QTRY_VERIFY_WITH_TIMEOUT(program.State().VccOnEnabled, 10000);
    // The adapter's firmware line comes through the queue.
    QTRY_VERIFY_WITH_TIMEOUT(!program.Log().isEmpty(), 10000);
  }
  std::unique_ptr<sim::Simulator> sim;
  SlowDevice slowDevice;
  Program program;
};

inline bool InOrder(const QStringList& log, const QStringList& wanted) {
  qsizetype at = 0;
  for (const QString& line : log)
    if (at < wanted.size() && line == wanted[at]) ++at;
  return at == wanted.size();
}

// Presses ON and waits for its job to end.
inline void PressOn(Program& program) {
  QTest::mouseClick(program.Button("ButtonVccOn"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(program.Idle(), 20000);
}

}  // namespace quorix::gui
