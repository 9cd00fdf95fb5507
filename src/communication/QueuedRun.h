#pragma once
// A run of BDM frames that goes to the adapter in one USB write. While a QueuedRun is open on a
// channel, every shift on that channel is queued instead of sent and answers success at once, so
// the results of the operations inside the run mean nothing: the exchange that sends the run
// reads a reply per frame and judges every one of them. Send() ends the run with a closing no-op
// and returns that verdict. A paused run's frames ride on the channel's next exchange instead (a status poll that
// must wait for its own answer), whose result then stands for them. Whatever is still pending
// when the guard goes out of scope is sent then, so no early return leaves a channel queuing.
//
// One run per channel at a time, on the thread that drives the channel.

#include <cstddef>

#include "communication/CCommunication.h"

namespace quorix {

class QueuedRun {
public:
  // Starts queuing on `channel`, which must outlive the run.
  explicit QueuedRun(CCommunication& channel);
  // Stops queuing and sends what is still pending (its result is lost: call Send to judge it).
  ~QueuedRun();
  QueuedRun(const QueuedRun&) = delete;
  QueuedRun& operator=(const QueuedRun&) = delete;

  // Stops queuing and sends the pending frames followed by a no-op instruction, in one write;
  // true when every reply came back whole and valid (or null). With nothing pending nothing is
  // sent: true.
  bool Send();
  // Stops queuing without sending anything: the channel's next exchange carries the pending
  // frames with its own.
  void Pause();
  // Queues again after Pause or Send.
  void Resume();
  // Frames waiting to go out.
  std::size_t PendingFrames() const;

private:
  CCommunication& channel_;
};

}  // namespace quorix
