#pragma once
// The window program's entry: options, display check, the one-copy lock, the windows in their
// order, translation and the message loop.

#include <memory>

#include "languages/Texts.h"
#include "platform/SettingsStore.h"

class QApplication;

namespace quorix {

class WindowPrompts;

// The whole program; the exit status.
int RunQuorix(int argc, char** argv);

// A second copy: the warning in the stored language (IdLanguage), shown through `prompts`.
void RefuseSecondInstance(SettingsStore& settings, const std::filesystem::path& languages, WindowPrompts* prompts);

// Why no window can be shown here, in one line; empty when a display (or the offscreen or
// another named platform) is there.
std::string MissingDisplayReason();

}  // namespace quorix
