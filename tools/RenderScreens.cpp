// Renders the main window after ON on a virtual family-2 ECU, the family chooser, the about box,
// the Save ECU Data dialog of a Read ECU with its fields filled, the file information dialog
// with the file just read and the Compare window with a tuned copy of it, to PNG files for the
// README. Run by scripts/render-screenshots.sh on
// the offscreen platform.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "app/QuorixLogo.h"
#include "app/TAboutBox.h"
#include "app/TfrmCompare.h"
#include "app/TfrmExportECU.h"
#include "app/TfrmMain.h"
#include "app/TfrmSaveECUFile.h"
#include "app/TfrmSelectEcuFamily.h"
#include "app/WindowPrompts.h"
#include "app/WindowTranslation.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/InfoText.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "identification/FamilyTable.h"
#include "sequences/FamilyTexts.h"
#include "sim/boards/Simulator.h"

namespace {

using namespace quorix;

bool Save(QWidget& window, const std::filesystem::path& file);

// Shows nothing modal: the pictures are taken of the windows themselves. The Save ECU Data
// dialog is filled as a workshop user would and pictured before it closes.
class QuietPrompts final : public WindowPrompts {
public:
  using WindowPrompts::WindowPrompts;
  std::filesystem::path ecuFile;
  std::filesystem::path openFile;  // what an open dialog chooses (Compare's)
  std::filesystem::path ecuDataPicture;
  bool pictured = false;

  void ShowMessage(const std::string& text) override { std::cerr << "message: " << text << '\n'; }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice&) override { return ecuFile; }
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice&) override { return openFile; }
  void ShowModal(QDialog& dialog) override {
    if (&dialog != static_cast<QDialog*>(EcuDataDialog())) return;
    const struct {
      std::size_t field;
      const char* text;
    } kTyped[] = {{info::Brand, "Volkswagen"}, {info::Model, "Golf V"},        {info::Version, "1.9 TDI 105 CV"},
                  {info::LicensePlate, "AB123CD"}, {info::CustomerName, "Mario"}, {info::CustomerSurname, "Rossi"}};
    for (const auto& typed : kTyped) EcuDataDialog()->Edit(typed.field)->setText(QString::fromLatin1(typed.text));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("MemoNote"))
        ->setPlainText(QStringLiteral("Read before the clutch job; original software."));
    pictured = Save(dialog, ecuDataPicture);
    dialog.hide();
  }
};

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool Save(QWidget& window, const std::filesystem::path& file) {
  window.show();
  QApplication::processEvents();
  const QPixmap picture = window.grab();
  if (!picture.save(QString::fromStdString(file.string()))) {
    std::cerr << "cannot write " << file << '\n';
    return false;
  }
  std::cout << file.string() << '\n';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: render-screens OUTPUT-DIR LANGUAGES-DIR [SUFFIX]\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string suffix = argc > 3 ? argv[3] : "";
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  std::filesystem::create_directories(out);

  std::string error;
  auto sim = sim::Simulator::Create("family-2", {}, &error);
  if (!sim) {
    std::cerr << error << '\n';
    return 1;
  }
  Texts texts(argv[2], 1);
  MemorySettingsStore settings;
  QuietPrompts prompts(texts);
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "quorix-render-screens";
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  const WindowContext context{sim->Device(), sim->HostClock(), texts, settings, prompts, kAdapterSerialNumber, data};
  TfrmMain main(context);
  auto* about = new TAboutBox(&main);
  auto* ecuData = new TfrmSaveECUFile(&main);
  auto* exportDialog = new TfrmExportECU(&main);
  auto* families = new TfrmSelectEcuFamily(&main);
  main.AttachDialogs(about, ecuData, exportDialog, families);
  main.Retranslate();
  main.show();
  if (suffix == "-options") {
    main.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
    return Save(main, out / "options.png") ? 0 : 1;
  }

  bool ok = WaitFor([&] { return main.Commands().State().VccOnEnabled; }, 10000);
  if (ok) main.Commands().VccOn();
  ok = ok && WaitFor([&] { return main.Commands().State().VccOffEnabled && !main.Commands().State().SequenceRunning; },
                     20000);
  if (!ok) {
    std::cerr << "ON did not end on the virtual ECU\n";
    return 1;
  }
  // The Options page before ON, for a look at the check boxes; the Advanced page shows what ON found.
  auto* pages = main.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  pages->setCurrentIndex(1);
  ok = Save(main, out / ("main-window" + suffix + ".png"));

  families->Prepare(FamilyChoiceItems(McuPart::Mpc555, texts),
                    texts.GetText(strings::UnknownFamilyWarning));
  ok = Save(*families, out / ("family-chooser" + suffix + ".png")) && ok;
  about->PrepareToShow();
  ok = Save(*about, out / ("about-box" + suffix + ".png")) && ok;
  about->hide();
  families->hide();

  // A whole Read ECU: the Save ECU Data dialog on the way, the file information dialog after.
  std::filesystem::create_directories(data);
  prompts.ecuFile = data / "golf-ab123cd.ktr";
  prompts.ecuDataPicture = out / ("save-ecu-data" + suffix + ".png");
  main.Commands().ReadEcu();
  const bool read = WaitFor([&] { return !main.Commands().State().SequenceRunning; }, 60000);
  if (!read || !prompts.pictured) {
    std::cerr << "Read ECU did not end on the virtual ECU\n";
    return 1;
  }
  ok = Save(*exportDialog, out / ("file-information" + suffix + ".png")) && ok;
  exportDialog->hide();

  // Compare with a tuned copy of the file: two sectors of the external flash, one block of the
  // internal flash; the map and the main window's Single File page with the log.
  {
    const std::vector<std::uint8_t> file = LoadWholeFile(prompts.ecuFile).value_or(std::vector<std::uint8_t>{});
    std::vector<std::uint8_t> ext, intFlash, eeprom;
    EcuFileContent tuned;
    if (ReadRecord(file, rtExternalFlash, ext) && ext.size() > 0xC0010) {
      ext[0x8010] ^= 0x5A;
      ext[0xC0010] ^= 0x5A;
      tuned.externalFlash = std::span<const std::uint8_t>(ext);
    }
    if (ReadRecord(file, rtInternalFlash, intFlash) && intFlash.size() > 0x48000) {
      intFlash[0x48000] ^= 0x5A;
      tuned.internalFlash = std::span<const std::uint8_t>(intFlash);
    }
    if (ReadRecord(file, rtSerialEeprom, eeprom)) tuned.serialEeprom = std::span<const std::uint8_t>(eeprom);
    ReadInfoFields(file, tuned.info);
    VirtualClock clock;
    prompts.openFile = data / "golf-stage1.ktr";
    ok = SaveEcuFile(prompts.openFile, tuned, clock).ok && ok;
    main.Commands().VccOn();
    ok = WaitFor([&] { return main.Commands().State().VccOffEnabled && !main.Commands().State().SequenceRunning; },
                 20000) &&
         ok;
    pages->setCurrentIndex(0);
    // By its button, as a user starts it: the status bar then tells how it ended.
    main.findChild<QPushButton*>(QStringLiteral("ButtonCompare"))->click();
    if (!WaitFor([&] { return !main.Commands().State().SequenceRunning; }, 60000) ||
        !main.Commands().LastComparison()) {
      std::cerr << "Compare did not end on the virtual ECU\n";
      return 1;
    }
    ok = Save(*main.CompareWindow(), out / ("compare" + suffix + ".png")) && ok;
    ok = Save(main, out / ("main-window-compare" + suffix + ".png")) && ok;
    main.CompareWindow()->hide();
  }

  // The Save ECU Data dialog in Italian, whose labels are the longest: it must fit a 1024 x 768
  // screen.
  texts.SetLanguage(2);
  main.Retranslate();
  main.Commands().VccOn();
  ok = WaitFor([&] { return main.Commands().State().VccOffEnabled && !main.Commands().State().SequenceRunning; },
               20000) &&
       ok;
  prompts.ecuFile = data / "golf-it.ktr";
  prompts.ecuDataPicture = out / ("save-ecu-data-it" + suffix + ".png");
  prompts.pictured = false;
  main.Commands().ReadEcu();
  if (!WaitFor([&] { return !main.Commands().State().SequenceRunning; }, 60000) || !prompts.pictured) {
    std::cerr << "Read ECU in Italian did not end on the virtual ECU\n";
    return 1;
  }
  const QSize italian = ecuData->size();
  std::cout << "Save ECU Data in Italian: " << italian.width() << " x " << italian.height() << '\n';
  if (suffix.empty() && (italian.width() > 1024 || italian.height() > 768)) {
    std::cerr << "the Italian Save ECU Data dialog does not fit 1024 x 768\n";
    ok = false;
  }
  std::filesystem::remove_all(data, ignored);
  return ok ? 0 : 1;
}
