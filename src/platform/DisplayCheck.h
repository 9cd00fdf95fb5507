#pragma once
// Whether the window program can show a window here, asked before the toolkit starts (which
// would end the program without a word).

#include <string>

namespace quorix {

// Why no window can be shown, in one line; empty when one can: always on Windows (a desktop
// session); elsewhere when a display is there, or the offscreen or another platform is named
// in QT_QPA_PLATFORM.
std::string MissingDisplayReason();

}  // namespace quorix
