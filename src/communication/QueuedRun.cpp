#include "communication/QueuedRun.h"

#include <cassert>

namespace quorix {

QueuedRun::QueuedRun(CCommunication& channel) : channel_(channel) {
  assert(!channel_.Queued && "one queued run per channel at a time");
  channel_.Queued = true;
}

QueuedRun::~QueuedRun() { Send(); }

bool QueuedRun::Send() {
  channel_.Queued = false;
  if (channel_.Queue.empty()) return true;
  return channel_.BdmExec(ppc::Nop);
}

void QueuedRun::Pause() { channel_.Queued = false; }

void QueuedRun::Resume() { channel_.Queued = true; }

std::size_t QueuedRun::PendingFrames() const { return channel_.Queue.size() / kBdmFrameSize; }

}  // namespace quorix
