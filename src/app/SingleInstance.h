#pragma once
// The one-copy lock of the window program ("OneCopyMutex"): a lock file in the user's runtime
// folder, released when the program ends, taken over when its holder died.

#include <QLockFile>
#include <QString>
#include <memory>

namespace quorix {

class SingleInstance {
public:
  // `directory` empty: $QUORIX_INSTANCE_DIR, else the user's runtime folder, else the temporary one.
  explicit SingleInstance(const QString& directory = {});
  // False when another running copy holds the lock.
  bool Acquire();
  QString LockPath() const { return path_; }

private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace quorix
