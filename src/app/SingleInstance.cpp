#include "app/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace quorix {

namespace {

QString LockDirectory(const QString& given) {
  if (!given.isEmpty()) return given;
  const QString override = qEnvironmentVariable("QUORIX_INSTANCE_DIR");
  if (!override.isEmpty()) return override;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  return QDir::tempPath();
}

}  // namespace

SingleInstance::SingleInstance(const QString& directory)
    : path_(QDir(LockDirectory(directory)).filePath(QStringLiteral("Velmara-Quorix-OneCopyMutex.lock"))) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
  auto mutex = std::make_unique<OneCopyMutex>();
  if (mutex->Result() != OneCopyMutex::State::Unsupported) {
    if (mutex->Result() == OneCopyMutex::State::HeldElsewhere) return false;
    mutex_ = std::move(mutex);
    return true;
  }
  lock_ = std::make_unique<QLockFile>(path_);
  // A lock whose process is gone is stale at once, whatever its age.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  lock_.reset();
  return false;
}

}  // namespace quorix
