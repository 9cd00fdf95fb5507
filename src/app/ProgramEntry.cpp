#include "app/ProgramEntry.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <clocale>
#include <iostream>

#include "app/QtSettingsStore.h"
#include "app/QuorixLogo.h"
#include "app/SingleInstance.h"
#include "app/TAboutBox.h"
#include "app/TfrmExportECU.h"
#include "app/TfrmMain.h"
#include "app/TfrmSaveECUFile.h"
#include "app/TfrmSelectEcuFamily.h"
#include "app/WindowPrompts.h"
#include "app/WindowTranslation.h"
#include "backend/AdapterBackend.h"
#include "backend/ProgramPlace.h"
#include "platform/DisplayCheck.h"
#include "platform/ProgramStart.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

// Found by creating a file there: on Windows the attributes say nothing of the folder's rights
// (Program Files reads as writable to a user who may not write there).
bool Writable(const std::filesystem::path& directory) {
  const QString folder = QString::fromStdString(PathToUtf8(directory));
  if (!QFileInfo(folder).isDir()) return false;
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("quorix-write-test-XXXXXX")));
  return probe.open();
}

// The folders of files sit beside the program when it may write there (a portable install),
// otherwise in the user's documents.
std::filesystem::path DataDirectory(const ProgramPlace& place) {
  if (Writable(place.directory)) return place.directory;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return PathFromUtf8(documents.toStdString()) / "Quorix";
}

}  // namespace

void RefuseSecondInstance(SettingsStore& settings, const std::filesystem::path& languages, WindowPrompts* prompts) {
  const Texts texts(languages, static_cast<int>(settings.ReadDword("IdLanguage").value_or(1)));
  const std::string text = texts.GetText(strings::AlreadyRunning);
  if (prompts != nullptr) {
    prompts->ShowMessage(text);
  } else {
    WindowPrompts(texts).ShowMessage(text);
  }
}

int RunQuorix(int argc, char** argv) {
  std::setlocale(LC_TIME, "");
  const ProgramPlace place = FindProgramPlace(argv[0]);
  CLI::App app{"quorix: the Velmara Quorix window program"};
  AdapterOptions options;
  AddAdapterOptions(app, options);
  // Qt's own options (-platform, -style, ...) pass through.
  app.allow_extras();
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "quorix: " << e.what() << " (see quorix --help)\n";
    return 2;
  }
  if (const std::string reason = MissingDisplayReason(); !reason.empty()) {
    std::cerr << "quorix: " << reason << '\n';
    return 1;
  }
  std::string error;
  std::unique_ptr<AdapterBackend> backend = AdapterBackend::Create(options, error);
  if (!backend) {
    std::cerr << "quorix: " << error << '\n';
    return 2;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmara Quorix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velmara Quorix"));
  QApplication::setDesktopFileName(QStringLiteral("quorix"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setWindowIcon(QuorixIcon());
  std::unique_ptr<SettingsStore> settings = OpenSettingsStore();

  SingleInstance instance;
  if (!instance.Acquire()) {
    RefuseSecondInstance(*settings, place.languages, nullptr);
    return 1;
  }

  Texts texts(place.languages, LanguageOf(options, *settings));
  WindowPrompts prompts(texts);
  const WindowContext context{backend->Device(), backend->HostClock(), texts, *settings, prompts,
                              backend->SerialNumber(), DataDirectory(place)};
  int status = 0;
  {
    TfrmMain main(context);
    prompts.SetOwner(&main);
    auto* about = new TAboutBox(&main);
    auto* ecuData = new TfrmSaveECUFile(&main);
    auto* exportDialog = new TfrmExportECU(&main);
    auto* families = new TfrmSelectEcuFamily(&main);
    main.AttachDialogs(about, ecuData, exportDialog, families);
    std::error_code ignored;
    std::filesystem::create_directories(place.languages, ignored);
    for (QWidget* form : main.Forms()) TranslateForm(*form, texts);
    // Centred on the screen.
    main.adjustSize();
    main.move(main.screen()->availableGeometry().center() - main.rect().center());
    main.show();
    status = QApplication::exec();
  }
  if (!backend->Finish(error)) {
    std::cerr << "quorix: " << error;
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace quorix
