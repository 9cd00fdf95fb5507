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

}  // namespace quorix
