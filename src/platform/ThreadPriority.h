#pragma once
// Worker threads ask for a raised priority, best effort: where the system refuses, they run as
// they are.

namespace quorix {

void RaiseThisThreadPriority();

}  // namespace quorix
