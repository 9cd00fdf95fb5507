#include "app/ProgramEntry.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <clocale>
#include <iostream>

#include "qtsettings/QtSettingsStore.h"
#include "app/QtTranslations.h"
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
#include "platform/FileIo.h"
#include "platform/ProgramStart.h"
#include "platform/Utf8Path.h"
#include "sequences/FileFlow.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"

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

std::unique_ptr<AdapterBackend> CreateWindowBackend(AdapterOptions options, SettingsStore& settings,
                                                    std::string& error) {
  // Image files for the virtual ECU are in the view the stored option gives, as quorix-cli takes
  // them.
  options.simEdc16Files = StoredEdc16Cript(settings);
  return AdapterBackend::Create(options, error);
}

bool TraceMayBeWritten(const AdapterOptions& options, Prompts& prompts, const Texts& texts) {
  if (options.trace.empty()) return true;
  const std::filesystem::path trace = PathFromUtf8(options.trace);
  // Asked as for every other file the program would replace.
  if (!FileFlow(prompts, texts).MayWrite(trace)) return false;
  const FileResult writable = CheckCanCreate(trace);
  if (writable.ok) return true;
  prompts.ShowMessage("--trace " + FileDetail(trace, writable.error));
  return false;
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
  // As quorix-cli says it.
  if (const std::string language = MissingLanguageFile(options, place.languages); !language.empty()) {
    std::cerr << "quorix: " << language << " (see quorix --help)\n";
    return 2;
  }
  if (const std::string reason = MissingDisplayReason(); !reason.empty()) {
    std::cerr << "quorix: " << reason << '\n';
    return 1;
  }

  QApplication application(argc, argv);
  // The application's name only: a display name would be added to every window's own caption.
  QApplication::setApplicationName(QStringLiteral("Velmara Quorix"));
  QApplication::setDesktopFileName(QStringLiteral("quorix"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setWindowIcon(QuorixIcon());
  // Before anything reads them: a settings file that is a pipe would hang here.
  if (const std::string problem = SettingsFileProblem(); !problem.empty()) {
    std::cerr << "quorix: " << problem << '\n';
    QMessageBox::critical(nullptr, QStringLiteral("Velmara Quorix"), QString::fromStdString(problem));
    return 2;
  }
  std::unique_ptr<SettingsStore> settings = OpenSettingsStore();
  std::string error;
  std::unique_ptr<AdapterBackend> backend = CreateWindowBackend(options, *settings, error);
  if (!backend) {
    std::cerr << "quorix: " << error << '\n';
    return 2;
  }

  SingleInstance instance;
  if (!instance.Acquire()) {
    RefuseSecondInstance(*settings, place.languages, nullptr);
    return 1;
  }

  Texts texts(place.languages, LanguageOf(options, *settings));
  WindowPrompts prompts(texts);
  LoadQtTranslations(texts);
  if (!TraceMayBeWritten(options, prompts, texts)) return 1;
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
    main.Retranslate();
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
