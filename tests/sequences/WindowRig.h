#pragma once
// The main window's commands on a virtual ECU with scripted answers: a prompts implementation
// that records every message and question and answers from a script, and a report log kept as
// the window would show it (OnReport through ReportHandler, direct lines as they come).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "languages/Texts.h"
#include "platform/SettingsStore.h"
#include "sequences/FamilyTexts.h"
#include "sequences/MainCommands.h"
#include "sim/boards/Simulator.h"
#include "testkit/RecordingCallbacks.h"
#include "testkit/TestDirectory.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::testing {

class ScriptedWindow final : public RecordingCallbacks, public Prompts, public CommandHost {
public:
  MainCommands* commands = nullptr;

  // --- the script ---
  std::deque<bool> answers;  // answers in order; when empty: defaultAnswer
  bool defaultAnswer = true;
  std::optional<std::filesystem::path> file;
  std::function<std::uint32_t(const std::vector<FamilyChoice>&)> chooseFamily = [](const auto&) { return 0u; };
  std::function<void(EcuDataForm&)> editForm = [](EcuDataForm&) {};

  // --- what happened ---
  std::vector<std::string> messages;
  std::vector<std::string> questions;  // "title: text"
  std::vector<FamilyChoice> familyItems;
  std::string familyWarning;
  EcuDataForm form;
  std::vector<FileChoice> choices;  // every file dialog, as it was opened
  int timerRequests = 0;

  std::size_t Mark() { return Log().size(); }
  std::vector<std::string> LogSince(std::size_t mark) {
    auto log = Log();
    return {log.begin() + static_cast<std::ptrdiff_t>(std::min(mark, log.size())), log.end()};
  }
  bool TakeTimer() {
    std::lock_guard lock(mutex_);
    const bool requested = timerRequests > 0;
    timerRequests = 0;
    return requested;
  }
  // What the automatic OFF's wait runs when it is over (the test ends the wait).
  std::function<void()> TakeAutomaticOffDue() {
    std::lock_guard lock(offMutex_);
    return std::exchange(automaticOffDue_, nullptr);
  }
  void WaitForAutomaticOff(std::uint32_t /*ms*/, std::function<void()> due) override {
    // Called inside ReportHandler, under mutex_.
    std::lock_guard lock(offMutex_);
    automaticOffDue_ = std::move(due);
  }

  // Called on the reporting thread with each report text, once it reached the log or, while
  // the test thread runs posted calls, the queue to it.
  std::function<void(const std::string&)> onReport;
  // Called with each job end, after it was recorded, on the thread that ended the job.
  std::function<void()> onJobEnded;
  void JobEnded(const JobOutcome& outcome) override {
    RecordingCallbacks::JobEnded(outcome);
    if (onJobEnded) onJobEnded();
  }

  // The report log as the window keeps it: while the test thread runs what jobs post, the report
  // of the other threads goes through the same queue (as the window's one queue does), so it keeps
  // its order with the state changes the jobs post, the lamp's grey before a memory included.
  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override {
    HandleInOrder([=, this] {
      std::lock_guard lock(mutex_);
      const ReportAction action = commands->ReportHandler(busy, progress, progress2, text);
      if (action.line) AddLine(*action.line);
      if (action.startVccOffTimer) ++timerRequests;
    });
    if (onReport) onReport(text);
  }
  void AppendReportLine(const std::string& line) override {
    HandleInOrder([=, this] { RecordingCallbacks::AppendReportLine(line); });
  }
  void AppendToLastReportLine(const std::string& text) override {
    HandleInOrder([=, this] { RecordingCallbacks::AppendToLastReportLine(text); });
  }
  bool AskYesNo(const std::string& text, const std::string& title) override {
    std::lock_guard lock(mutex_);
    questions.push_back(title + ": " + text);
    if (answers.empty()) return defaultAnswer;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) override {
    choices.push_back(choice);
    return file;
  }
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) override {
    choices.push_back(choice);
    return file;
  }
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) override {
    familyItems = items;
    familyWarning = warning;
    return chooseFamily(items);
  }
  void EditEcuData(EcuDataForm& edited) override {
    editForm(edited);
    form = edited;
  }
  void ClearReport() override { ClearLog(); }

  // The main thread's side of CommandHost: calls posted by a job, run by RunPostedUntilIdle.
  void Post(std::function<void()> call) override {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(call));
    postedCv_.notify_one();
  }
  // Runs posted calls until the running job has ended and posted its last call.
  void RunPostedUntilIdle() {
    RunPostedUntil([this] { return !commands->State().SequenceRunning; });
  }
  // Runs posted calls on this thread (the main thread of the test) until `done` holds, then what
  // is still queued.
  void RunPostedUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    {
      std::lock_guard lock(postedMutex_);
      draining_ = true;
    }
    while (!done()) {
      std::function<void()> call;
      {
        std::unique_lock lock(postedMutex_);
        if (!postedCv_.wait_for(lock, 20ms, [this] { return !posted_.empty(); })) continue;
        call = std::move(posted_.front());
        posted_.pop_front();
      }
      call();
    }
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) {
          draining_ = false;  // under the lock: a report either queued before or runs at once
          return;
        }
        call = std::move(posted_.front());
        posted_.pop_front();
      }
      call();
    }
  }

private:
  // Runs `handle` now, or queues it when another thread reports while the test thread drains.
  void HandleInOrder(std::function<void()> handle) {
    {
      std::lock_guard lock(postedMutex_);
      if (draining_ && std::this_thread::get_id() != mainThread_) {
        posted_.push_back(std::move(handle));
        postedCv_.notify_one();
        return;
      }
    }
    handle();
  }

  const std::thread::id mainThread_ = std::this_thread::get_id();
  bool draining_ = false;  // under postedMutex_
  std::mutex mutex_;
  std::mutex offMutex_;
  std::function<void()> automaticOffDue_;  // under offMutex_
  std::mutex postedMutex_;
  std::condition_variable postedCv_;
  std::deque<std::function<void()>> posted_;
};

class WindowRig : public ::testing::Test {
protected:
  void TearDown() override { Stop(); }

  // A virtual ECU of `profile`, the driver, the commands with their settings, the adapter found.
  void Start(const char* profile, const sim::SimulatorOptions& options = {}) {
    Stop();
    std::string error;
    sim_ = sim::Simulator::Create(profile, options, &error);
    ASSERT_TRUE(sim_) << error;
    usb_ = std::make_unique<TUsb2bdm>(sim_->Device(), sim_->HostClock(), texts_);
    commands_ = std::make_unique<MainCommands>(*usb_, settings_, ui_, ui_, dir_.Path());
    ui_.commands = commands_.get();
    usb_->SetCallbacks(&ui_);
    commands_->LoadSettings();
    ASSERT_EQ(commands_->DetectAdapter(), DetectResult::Found);
  }

  void Stop() {
    if (usb_) usb_->SetCallbacks(nullptr);
    commands_.reset();
    usb_.reset();
  }

  // A single-memory command runs on: wait for its job, then let the automatic OFF fire.
  void FinishWorker() {
    using namespace std::chrono_literals;
    while (commands_->JobRunning()) std::this_thread::sleep_for(5ms);
    if (ui_.TakeTimer()) {
      sim_->HostClock().Sleep(2000);
      if (auto due = ui_.TakeAutomaticOffDue()) due();
      ui_.RunPostedUntilIdle();
    }
  }

  // ON to its end: the branch it took.
  OnResult On() {
    OnResult result = commands_->VccOn();
    if (result == OnResult::Started) {
      ui_.RunPostedUntilIdle();
      result = commands_->LastOnResult();
    }
    return result;
  }

  // A command that may have started a job (OFF, Read ECU, Write ECU): how it ended.
  CommandResult Finish(CommandResult result) {
    if (result == CommandResult::Started && commands_->State().SequenceRunning) {
      ui_.RunPostedUntilIdle();
      result = commands_->LastSequenceResult();
    }
    return result;
  }

  std::filesystem::path Path(const char* name) const { return dir_ / name; }

  Texts texts_;
  MemorySettingsStore settings_;
  ScriptedWindow ui_;
  TestDirectory dir_{"quorix-seq"};
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<TUsb2bdm> usb_;
  std::unique_ptr<MainCommands> commands_;
};

// True when `wanted` appears in `log` in this order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const std::string& line : log)
    if (at < wanted.size() && line == wanted[at]) ++at;
  return at == wanted.size();
}

inline bool Contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

inline std::size_t CountPrefix(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

}  // namespace quorix::testing
