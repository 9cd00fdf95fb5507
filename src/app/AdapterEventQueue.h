#pragma once
// The one ordered queue from the adapter side to the main window. Every adapter callback and
// every call a sequence job posts goes into one FIFO that the main thread drains, so the window
// sees them in the order they were issued. A drain yields to the event loop after a few
// milliseconds, so a burst of report lines never stalls the window's timers and painting. A Yes/No question from the adapter side
// blocks that side until the main thread has answered it; CloseQuestions answers No to every
// waiting and later question, so a window going away can stop the workers without a deadlock.

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "usb2bdm/AdapterCallbacks.h"
#include "sequences/Prompts.h"

namespace quorix {

class TfrmMain;

class AdapterEventQueue final : public QObject, public AdapterCallbacks, public CommandHost {
  Q_OBJECT
public:
  explicit AdapterEventQueue(TfrmMain& window);

  // AdapterCallbacks, from any thread.
  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override;
  void AppendReportLine(const std::string& line) override;
  void AppendToLastReportLine(const std::string& text) override;
  void SetLampBlinking(bool on) override;
  void SetStepProgress(unsigned percent) override;
  void SetCursor(CursorKind kind) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  // A job's verdict: at once when the job ends on the main thread (inside a posted call or a
  // command that started nothing), queued behind the worker's report otherwise.
  void JobEnded(const JobOutcome& outcome) override;

  // CommandHost
  void Post(std::function<void()> call) override;
  void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) override;
  void StateChanged() override;
  void ClearReport() override;
  void EcuFileSaved(const std::filesystem::path& file) override;
  void EcuCompared(const EcuComparison& comparison) override;

  void CloseQuestions();

private:
  struct Question {
    bool done = false;
    bool answer = false;
  };
  void Queue(std::function<void()> call);
  void Drain();

  TfrmMain& window_;
  std::mutex mutex_;
  std::condition_variable answered_;
  bool closed_ = false;
  std::vector<std::shared_ptr<Question>> waiting_;
  std::mutex itemsMutex_;
  std::deque<std::function<void()>> items_;
  bool drainPosted_ = false;
};

}  // namespace quorix
