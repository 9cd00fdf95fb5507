/*
 * Writes the command line's output. Report lines go to `out`; the progress bar, messages and
 * questions go to `err`. Every public writer takes mutex_, erases the bar, and ends any line left
 * pending on `out` before it writes. This keeps output from the main thread and from the worker in
 * order. linePending_ and barShown_ track what is currently on screen. Waiting for jobs, posted
 * calls and the automatic-OFF wait are passed on to queue_.
 */
#include "cli/ConsoleUi.h"

#include <algorithm>
#include <iostream>
#include <ostream>

#include "ecufile/InfoText.h"
#include "languages/Texts.h"
#include "platform/Console.h"
#include "platform/Interrupts.h"
#include "platform/TextUtil.h"
#include "sequences/FamilyTexts.h"

namespace quorix::cli {

namespace {

constexpr int kBarWidth = 40;
// The longest bar line, "[...] 100%  (100%)": what blanks must cover where the terminal cannot
// erase to the end of the line.
constexpr std::size_t kBarLineWidth = kBarWidth + 2 + 5 + 8;

}  // namespace

bool InputIsTerminal() {
  return IsTerminal(StandardStream::Input);
}

// The bar is drawn only when `err` is the real std::cerr and that stream is a terminal. Any other
// stream passed in gets no bar.
ConsoleUi::ConsoleUi(const GlobalOptions& options, std::ostream& out, std::ostream& err)
    : options_(options),
      out_(out),
      err_(err),
      barEnabled_(&err == &std::cerr && IsTerminal(StandardStream::Error)),
      outIsTerminal_(&out == &std::cout && IsTerminal(StandardStream::Output)),
      lineControls_(ErrorTerminalHasLineControls()) {}

void ConsoleUi::EndPendingLine() {
  if (!linePending_) return;
  out_ << '\n';
  linePending_ = false;
}

// The line is left without its newline, so AppendToLastReportLine can still extend it. The newline
// is written just before the next output.
void ConsoleUi::WriteLine(const std::string& line) {
  EraseBar();
  EndPendingLine();
  out_ << line;
  out_.flush();
  linePending_ = true;
}

void ConsoleUi::EraseBar() {
  if (!barShown_) return;
  // With line controls, ESC [ K erases the rest of the line. Without them, the bar is overwritten
  // with blanks as wide as the longest bar line.
  if (lineControls_)
    err_ << "\r\033[K";
  else
    err_ << '\r' << std::string(kBarLineWidth, ' ') << '\r';
  err_.flush();
  barShown_ = false;
}

void ConsoleUi::DrawBar() {
  if (!barEnabled_) return;
  // When busy, progress and step progress are all zero, the bar is removed instead of drawn.
  if (busy_ == 0 && progress_ == 0 && stepProgress_ == 0) {
    EraseBar();
    return;
  }
  // A bar drawn with a carriage return would overwrite an unfinished line on the same terminal.
  if (outIsTerminal_ && linePending_) {
    EndPendingLine();
    out_.flush();
  }
  const unsigned percent = progress_ > 100 ? 100 : progress_;
  // Progress above 100 is clamped first. For example, 37% fills 37*40/100 = 14 cells with '#' and
  // the remaining 26 with '.'.
  const int filled = static_cast<int>(percent) * kBarWidth / 100;
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " + std::to_string(percent) +
                     "%";
  if (stepProgress_ != 0) line += "  (" + std::to_string(stepProgress_) + "%)";
  if (lineControls_)
    line += "\033[K";
  else if (line.size() < kBarLineWidth)
    line += std::string(kBarLineWidth - line.size(), ' ');
  err_ << '\r' << line;
  err_.flush();
  barShown_ = true;
}

void ConsoleUi::BeforeStandardError() {
  // Only the power-on dots extend a line, and never across a message: end it so that output
  // sent to one place together stays in lines.
  EraseBar();
  EndPendingLine();
  out_.flush();
}

void ConsoleUi::Finish() {
  std::lock_guard lock(mutex_);
  EraseBar();
  EndPendingLine();
  out_.flush();
}

// With commands attached, their handler decides which line to print; without them, any non-empty
// text is the line. progress2 goes only to the handler. The bar is redrawn only when busy or
// progress changed, or when a line was written.
void ConsoleUi::OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) {
  std::lock_guard lock(mutex_);
  ReportAction action;
  if (commands_ != nullptr) {
    action = commands_->ReportHandler(busy, progress, progress2, text);
  } else if (!text.empty()) {
    action.line = text;
  }
  if (action.line) WriteLine(*action.line);
  const bool moved = busy != busy_ || progress != progress_;
  busy_ = busy;
  progress_ = progress;
  if (moved || action.line) DrawBar();
}

void ConsoleUi::AppendReportLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  WriteLine(line);
}

// No newline is written first: the text continues the pending line, for example the power-on dots.
void ConsoleUi::AppendToLastReportLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  EraseBar();
  out_ << text;
  out_.flush();
  linePending_ = true;
}

void ConsoleUi::SetStepProgress(unsigned percent) {
  std::lock_guard lock(mutex_);
  if (percent == stepProgress_) return;
  stepProgress_ = percent;
  DrawBar();
}

void ConsoleUi::Post(std::function<void()> call) { queue_.Post(std::move(call)); }

void ConsoleUi::WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) {
  queue_.WaitForAutomaticOff(ms, std::move(due));
}

bool ConsoleUi::RunAutomaticOffWait(Clock& clock) { return queue_.RunAutomaticOffWait(clock); }

// WaitForJob calls this while it waits. stopAnnounced_ limits it to one Stop and one message per
// run. It takes no lock itself; Message takes the lock.
void ConsoleUi::StopOnInterrupt() {
  if (!Interrupted() || commands_ == nullptr || stopAnnounced_) return;
  stopAnnounced_ = true;
  // Asked before the message: a worker printing a line holds the output lock.
  commands_->Stop();
  Message("Interrupted: stopping after the current block (once more to quit at once)");
}

void ConsoleUi::JobEnded(const JobOutcome& outcome) { queue_.JobEnded(outcome); }

std::size_t ConsoleUi::JobsEnded() { return queue_.JobsEnded(); }

JobOutcome ConsoleUi::WaitForJob(std::size_t job) {
  return queue_.WaitForJob(job, [this] { StopOnInterrupt(); });
}

void ConsoleUi::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  BeforeStandardError();
  err_ << text << '\n';
  err_.flush();
}

// Callers already hold mutex_. At end of input it writes a newline so the next message starts on
// its own line, and it returns no answer.
std::optional<std::string> ConsoleUi::ReadAnswer(const std::string& prompt) {
  err_ << prompt;
  err_.flush();
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    err_ << '\n';
    return std::nullopt;
  }
  return answer;
}

bool ConsoleUi::Ask(const std::string& text, const std::string& title) {
  std::lock_guard lock(mutex_);
  BeforeStandardError();
  const std::string question = title + ": " + text;
  // With --yes, the answer is Yes and nothing is read from input.
  if (options_.yes) {
    err_ << question << " -> Yes\n";
    return true;
  }
  if (!InputIsTerminal()) {
    err_ << question << " -> No (no terminal to ask on; --yes answers Yes)\n";
    return false;
  }
  const std::optional<std::string> answer = ReadAnswer(question + " [y/N] ");
  // Only an answer beginning with y or Y counts as Yes. An empty answer or end of input counts as
  // No.
  return answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
}

// Both dialogs return the file last given to SetFile, or nothing if it was never set.
std::optional<std::filesystem::path> ConsoleUi::ChooseSaveFile(const FileChoice& /*choice*/) { return file_; }

std::optional<std::filesystem::path> ConsoleUi::ChooseOpenFile(const FileChoice& /*choice*/) { return file_; }

std::uint32_t ConsoleUi::ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) {
  std::lock_guard lock(mutex_);
  BeforeStandardError();
  err_ << warning << '\n';
  const auto listed = [&items](std::uint32_t number) {
    return std::find_if(items.begin(), items.end(), [number](const FamilyChoice& item) { return item.number == number; });
  };
  // --family skips the prompt. A number that is not in the list is refused with 0, meaning no
  // family.
  if (options_.family) {
    if (const auto item = listed(*options_.family); item != items.end()) {
      err_ << "--family " << *options_.family << ": " << item->text << '\n';
      return item->number;
    }
    err_ << "--family " << *options_.family << " is not one of the families of this microcontroller:\n";
    for (const FamilyChoice& item : items) err_ << "  " << item.text << '\n';
    return 0;
  }
  if (items.empty()) return 0;
  if (!InputIsTerminal()) {
    err_ << "No family chosen (no terminal to ask on; --family N chooses one). The families of this "
            "microcontroller:\n";
    for (const FamilyChoice& item : items) err_ << "  " << item.text << '\n';
    return 0;
  }
  for (const FamilyChoice& item : items) err_ << "  " << item.text << '\n';
  // The default shown is the first three characters of the first item's text, and pressing Enter
  // picks that item. Anything that is not a number from 1 to 255 and in the list gives 0.
  const std::optional<std::string> answer = ReadAnswer("Family number [" + items.front().text.substr(0, 3) + "]: ");
  if (!answer) return 0;
  const std::string typed = Trim(*answer);
  if (typed.empty()) return items.front().number;
  const std::optional<long long> number = ParseDecimal(typed);
  if (number && *number > 0 && *number <= 255) {
    if (const auto item = listed(static_cast<std::uint32_t>(*number)); item != items.end()) return item->number;
  }
  err_ << "Not in the list: no family chosen\n";
  return 0;
}

// The values come from SetEcuData. Notes bypass TypeIntoField and are converted by NotesFromTyped.
void ConsoleUi::EditEcuData(EcuDataForm& form) {
  // Typed by the dialog's rules; none of these fields is ever read-only or marked.
  TypeIntoField(form, info::Brand, ecuData_.brand);
  TypeIntoField(form, info::Model, ecuData_.model);
  TypeIntoField(form, info::Version, ecuData_.version);
  TypeIntoField(form, info::LicensePlate, ecuData_.plate);
  TypeIntoField(form, info::CustomerName, ecuData_.name);
  TypeIntoField(form, info::CustomerSurname, ecuData_.surname);
  form.fields[info::Notes] = NotesFromTyped(ecuData_.notes);
  form.modified = ecuData_.modified;
}

}  // namespace quorix::cli
