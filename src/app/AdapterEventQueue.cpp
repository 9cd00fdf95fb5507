#include "app/AdapterEventQueue.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

#include "app/TfrmMain.h"

namespace quorix {

AdapterEventQueue::AdapterEventQueue(TfrmMain& window) : window_(window) {}

namespace {

// How long one drain may keep the event loop before it lets timers and painting in.
constexpr qint64 kDrainBudgetMs = 8;

}  // namespace

void AdapterEventQueue::Queue(std::function<void()> call) {
  std::lock_guard lock(itemsMutex_);
  items_.push_back(std::move(call));
  if (drainPosted_) return;
  drainPosted_ = true;
  QMetaObject::invokeMethod(this, &AdapterEventQueue::Drain, Qt::QueuedConnection);
}

void AdapterEventQueue::Drain() {
  QElapsedTimer elapsed;
  elapsed.start();
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(itemsMutex_);
      if (items_.empty()) {
        drainPosted_ = false;
        break;
      }
      if (elapsed.elapsed() >= kDrainBudgetMs) {
        // The rest after the timers: posted again behind what the event loop holds.
        QMetaObject::invokeMethod(this, &AdapterEventQueue::Drain, Qt::QueuedConnection);
        break;
      }
      call = std::move(items_.front());
      items_.pop_front();
    }
    call();
  }
  window_.FlushReport();
}

void AdapterEventQueue::OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) {
  Queue([this, busy, progress, progress2, text] { window_.ReportHandler(busy, progress, progress2, text); });
}

void AdapterEventQueue::AppendReportLine(const std::string& line) {
  Queue([this, line] { window_.AppendReportLine(line); });
}

void AdapterEventQueue::AppendToLastReportLine(const std::string& text) {
  Queue([this, text] { window_.AppendToLastReportLine(text); });
}

void AdapterEventQueue::SetLampBlinking(bool on) {
  Queue([this, on] { window_.SetLampBlinking(on); });
}

void AdapterEventQueue::SetStepProgress(unsigned percent) {
  Queue([this, percent] { window_.SetStepProgress(percent); });
}

void AdapterEventQueue::SetCursor(CursorKind kind) {
  Queue([this, kind] { window_.SetBusyCursor(kind); });
}

bool AdapterEventQueue::AskYesNo(const std::string& text, const std::string& title) {
  if (QThread::currentThread() == thread()) return window_.AskFromAdapter(text, title);
  auto question = std::make_shared<Question>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    waiting_.push_back(question);
  }
  Queue([this, question, text, title] {
    {
      std::lock_guard lock(mutex_);
      if (question->done) return;  // answered No by CloseQuestions
    }
    const bool answer = window_.AskFromAdapter(text, title);
    std::lock_guard lock(mutex_);
    if (question->done) return;
    question->answer = answer;
    question->done = true;
    answered_.notify_all();
  });
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return question->done; });
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), question), waiting_.end());
  return question->answer;
}

void AdapterEventQueue::JobEnded(const JobOutcome& outcome) {
  if (QThread::currentThread() == thread()) {
    window_.JobEnded(outcome);
    return;
  }
  Queue([this, outcome] { window_.JobEnded(outcome); });
}

void AdapterEventQueue::CloseQuestions() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& question : waiting_) {
    question->answer = false;
    question->done = true;
  }
  answered_.notify_all();
}

void AdapterEventQueue::Post(std::function<void()> call) { Queue(std::move(call)); }

void AdapterEventQueue::WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) {
  // The report that asks for it is handled on the main thread; the timer lives there.
  if (QThread::currentThread() == thread()) {
    window_.WaitForAutomaticOff(ms, std::move(due));
    return;
  }
  Queue([this, ms, due = std::move(due)]() mutable { window_.WaitForAutomaticOff(ms, std::move(due)); });
}

void AdapterEventQueue::StateChanged() { window_.UpdateFromState(); }

void AdapterEventQueue::ClearReport() { window_.ClearReportLog(); }

void AdapterEventQueue::EcuFileSaved(const std::filesystem::path& file) { window_.EcuFileSaved(file); }

void AdapterEventQueue::EcuCompared(const EcuComparison& comparison) { window_.EcuCompared(comparison); }

}  // namespace quorix
