#include "qtsettings/QtSettingsStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/InterProcessLock.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

QString Key(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

bool Synced(QSettings& settings) {
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : user_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Velmara", "Quorix")),
      machine_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope, "Melodat", "Dromo 7000")),
      machineGroup_("Opzioni/") {}

QtSettingsStore::QtSettingsStore(const std::string& iniFile)
    : user_(std::make_unique<QSettings>(QString::fromStdString(iniFile), QSettings::IniFormat)),
      machine_(std::make_unique<QSettings>(QString::fromStdString(iniFile), QSettings::IniFormat)),
      machineGroup_("Machine/Opzioni/") {}

QtSettingsStore::~QtSettingsStore() = default;

std::optional<std::string> QtSettingsStore::ReadText(SettingsScope scope, std::string_view name) {
  std::lock_guard lock(mutex_);
  QSettings& settings = scope == SettingsScope::LocalMachine ? *machine_ : *user_;
  const QString key = scope == SettingsScope::LocalMachine ? QString::fromStdString(machineGroup_) + Key(name) : Key(name);
  if (!settings.contains(key)) return std::nullopt;
  return settings.value(key).toString().toStdString();
}

bool QtSettingsStore::WriteText(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  user_->setValue(Key(name), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  return Synced(*user_);
}

std::optional<std::uint32_t> QtSettingsStore::ReadDword(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!user_->contains(Key(name))) return std::nullopt;
  bool ok = false;
  const uint value = user_->value(Key(name)).toUInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

bool QtSettingsStore::WriteDword(std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  user_->setValue(Key(name), static_cast<uint>(value));
  return Synced(*user_);
}

std::string QtSettingsStore::UpdateText(std::string_view name, const NextText& next) {
  std::lock_guard lock(mutex_);
  const bool file = user_->format() == QSettings::IniFormat || user_->fileName().startsWith(QLatin1Char('/'));
  const InterProcessLock shared = file ? InterProcessLock::OnFile(PathFromUtf8(user_->fileName().toStdString() +
                                                                               ".quorix-lock"))
                                       : InterProcessLock::Named(kSettingsLockName);
  // What another program wrote since this one last looked.
  user_->sync();
  const QString key = Key(name);
  const std::optional<std::string> current =
      user_->contains(key) ? std::optional<std::string>(user_->value(key).toString().toStdString()) : std::nullopt;
  const std::string value = next(current);
  user_->setValue(key, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  user_->sync();
  // QSettings sees another program's change by the file's size and time (in milliseconds, as
  // coarse as the system's clock): the next writer must find a later time than this one.
  if (file) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return value;
}

std::vector<std::filesystem::path> SettingsFiles() {
  const char* override = std::getenv(kSettingsOverrideVariable);
  if (override != nullptr && *override != '\0') {
    if (std::string_view(override) == "memory") return {};
    return {PathFromUtf8(override)};
  }
#ifdef _WIN32
  return {};  // the registry
#else
  // QSettings' native files on Unix: the user's, then each system folder's, for the program and
  // for its organisation; the machine's image folders in the system folders.
  std::vector<std::filesystem::path> files;
  const std::filesystem::path user =
      PathFromUtf8(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString());
  files.push_back(user / "Velmara" / "Quorix.conf");
  files.push_back(user / "Velmara.conf");
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  const QStringList systemDirs = (dirs != nullptr && *dirs != '\0')
                                     ? QString::fromLocal8Bit(dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts)
                                     : QStringList{QStringLiteral("/etc/xdg")};
  for (const QString& dir : systemDirs) {
    const std::filesystem::path system = PathFromUtf8(dir.toStdString());
    for (const char* name : {"Velmara/Quorix.conf", "Velmara.conf", "Melodat/Dromo 7000.conf", "Melodat.conf"})
      files.push_back(system / name);
  }
  return files;
#endif
}

std::string SettingsFileProblem() {
  for (const std::filesystem::path& file : SettingsFiles()) {
    std::error_code error;
    // Through links: what is read and written is what the link names.
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) continue;
    return "the settings file " + PathToUtf8(file) +
           " is not a regular file; remove it, or set QUORIX_SETTINGS to another file (or to memory)";
  }
  return {};
}

std::unique_ptr<SettingsStore> OpenSettingsStore() {
  const char* override = std::getenv(kSettingsOverrideVariable);
  if (override == nullptr || *override == '\0') return std::make_unique<QtSettingsStore>();
  if (std::string_view(override) == "memory") return std::make_unique<MemorySettingsStore>();
  return std::make_unique<QtSettingsStore>(override);
}

}  // namespace quorix
