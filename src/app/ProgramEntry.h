#pragma once
// The window program's entry: options, display check, the one-copy lock, the windows in their
// order, translation and the message loop.

#include <memory>

#include "backend/AdapterBackend.h"
#include "languages/Texts.h"
#include "platform/SettingsStore.h"
#include "sequences/Prompts.h"

class QApplication;

namespace quorix {

class WindowPrompts;

// The whole program; the exit status.
int RunQuorix(int argc, char** argv);

// A second copy: the warning in the stored language (IdLanguage), shown through `prompts`.
void RefuseSecondInstance(SettingsStore& settings, const std::filesystem::path& languages, WindowPrompts* prompts);

// The adapter the options name, with the image files of a virtual ECU in the view of the stored
// EDC16 option (as quorix-cli takes them). Null with `error` as AdapterBackend::Create.
std::unique_ptr<AdapterBackend> CreateWindowBackend(AdapterOptions options, SettingsStore& settings,
                                                    std::string& error);

// --trace onto an existing file replaces it only after the question every output gets, and a
// trace that cannot be created there is said at once, not after the session.
bool TraceMayBeWritten(const AdapterOptions& options, Prompts& prompts, const Texts& texts);

}  // namespace quorix
