#pragma once
// How a job ended, as the programs act on it: the exit status of quorix-cli, the window's verdict
// in the status bar. The lamp and the automatic OFF go by the report's "OK"/"FAILED" instead,
// since that is what the user sees.

#include <optional>

#include "languages/TextCatalogue.h"

namespace quorix {

enum class JobStatus {
  Ok,
  Failed,
  Stopped,  // a stop request ended it before it was done
  Refused,  // it started nothing: not enabled, another job running, a file or answer that ends it
};

struct JobOutcome {
  JobStatus status = JobStatus::Failed;
  // The first error the job reported, where it is known; a job may end Ok with one (an
  // identification whose information could not all be read).
  std::optional<ErrorRef> error;

  bool Ok() const { return status == JobStatus::Ok; }
  // Ok, and no error on the way.
  bool Clean() const { return Ok() && !error; }
  static JobOutcome FromVerdict(bool ok) { return {ok ? JobStatus::Ok : JobStatus::Failed, std::nullopt}; }
};

}  // namespace quorix
