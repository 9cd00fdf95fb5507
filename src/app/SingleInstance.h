#pragma once
// The one-copy lock of the window program ("OneCopyMutex"): the system's named mutex where there
// is one (Windows, per user session), else a lock file in the user's runtime folder, released
// when the program ends and taken over when its holder died.

#include <QLockFile>
#include <QString>
#include <memory>

#include "platform/OneCopyMutex.h"

namespace quorix {

class SingleInstance {
public:
  // `directory` (for the lock file) empty: $QUORIX_INSTANCE_DIR, else the user's runtime folder,
  // else the temporary one.
  explicit SingleInstance(const QString& directory = {});
  ~SingleInstance();
  // False when another running copy holds the lock.
  bool Acquire();
  QString LockPath() const { return path_; }

private:
  QString path_;
  std::unique_ptr<OneCopyMutex> mutex_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace quorix
