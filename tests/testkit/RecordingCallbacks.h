#pragma once
// Adapter callbacks that keep what they were told, in order, for tests. Thread-safe: workers
// report from their own thread.

#include <mutex>
#include <string>
#include <vector>

#include "usb2bdm/AdapterCallbacks.h"

namespace quorix::testing {

struct Report {
  int busy = 0;
  unsigned progress = 0;
  unsigned progress2 = 0;
  std::string text;
};

class RecordingCallbacks : public AdapterCallbacks {
 public:
  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    reports_.push_back({busy, progress, progress2, text});
    if (!text.empty()) log_.push_back(text);
  }
  void AppendReportLine(const std::string& line) override { AddLine(line); }
  void AppendToLastReportLine(const std::string& text) override {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    if (log_.empty()) log_.emplace_back();
    log_.back() += text;
  }
  void SetLampBlinking(bool on) override {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    lamp_.push_back(on);
  }
  void SetStepProgress(unsigned percent) override {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    steps_.push_back(percent);
  }
  void SetCursor(CursorKind kind) override {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    cursors_.push_back(kind);
  }
  bool AskYesNo(const std::string& text, const std::string& title) override {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    questions_.push_back(title + ": " + text);
    return answer_;
  }
  void JobEnded(const JobOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    jobEnds_.push_back(outcome.Ok());
    outcomes_.push_back(outcome);
    lastWasJobEnd_ = true;
  }

  void Answer(bool yes) {
    std::lock_guard lock(mutex_);
    answer_ = yes;
  }
  // The report log as a window would show it: OnReport texts and direct lines, in order.
  std::vector<std::string> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<Report> Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<bool> Lamp() const {
    std::lock_guard lock(mutex_);
    return lamp_;
  }
  std::vector<unsigned> Steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  std::vector<CursorKind> Cursors() const {
    std::lock_guard lock(mutex_);
    return cursors_;
  }
  std::vector<std::string> Questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  // The verdicts of the jobs ended, in order.
  std::vector<bool> JobEnds() const {
    std::lock_guard lock(mutex_);
    return jobEnds_;
  }
  // The outcomes of the jobs ended, in order.
  std::vector<JobOutcome> JobOutcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  // Nothing was called after the last JobEnded.
  bool LastCallWasJobEnd() const {
    std::lock_guard lock(mutex_);
    return lastWasJobEnd_;
  }

 protected:
  // A line of the log as a window shows it, for recorders that build their lines themselves.
  void AddLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    lastWasJobEnd_ = false;
    log_.push_back(line);
  }
  void ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
  std::vector<std::string> log_;
  std::vector<bool> lamp_;
  std::vector<unsigned> steps_;
  std::vector<CursorKind> cursors_;
  std::vector<std::string> questions_;
  std::vector<bool> jobEnds_;
  std::vector<JobOutcome> outcomes_;
  bool lastWasJobEnd_ = false;
  bool answer_ = false;
};

}  // namespace quorix::testing
