// The real main window on the offscreen platform, on virtual ECUs, with the prompts answered by
// the test: detection, ON with its branches, OFF, the lamp, Clear Screen, the languages, the
// settings and the one-copy lock.

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QListView>
#include <QLibraryInfo>
#include <QTranslator>

#include "GuiRig.h"
#include "app/ProgramEntry.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "app/StatusLamp.h"
#include "app/TfrmSelectEcuFamily.h"
#include "identification/FamilyTable.h"
#include "platform/FileIo.h"
#include "platform/LoadedD2xx.h"
#include "sequences/FamilyTexts.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include "qtsettings/QtSettingsStore.h"
#include "platform/windows/RegistrySettingsStore.h"
#endif

namespace quorix {
using namespace gui;

// Each private slot is one test case; each builds its own simulator, program, settings or
// processes as locals, so nothing carries over from one slot to the next.
class MainWindowTest : public QObject {
  Q_OBJECT

private slots:
  // The library is loaded from a path that does not exist, so the program finds no adapter. Two
  // identical messages are expected, and after that no more.
  void noAdapterIsReportedTwiceThenOnAndClearStayDisabled() {
    LoadedD2xx missingLibrary("/nonexistent/libftd2xx.so");
    RealClock clock;
    Program program(missingLibrary, clock);
    // The count is polled for up to 5000 ms while the event loop runs, so messages sent after the
    // constructor returns are still counted.
    QTRY_COMPARE_WITH_TIMEOUT(program.prompts.messages.size(), 2, 5000);
    QCOMPARE(program.prompts.messages, QStringList({"Duz555/6 Arezudaze not Found", "Duz555/6 Arezudaze not Found"}));
    // qWait keeps the event loop running, so a third detection attempt would have time to add a
    // message before the count is checked again.
    QTest::qWait(300);  // no third attempt
    QCOMPARE(program.prompts.messages.size(), 2);
    QVERIFY(!program.Button("ButtonVccOn")->isEnabled());
    QVERIFY(!program.Button("ButtonClear")->isEnabled());
    // Export and the menus stay usable.
    QVERIFY(program.Button("ButtonExport")->isEnabled());
    // Export goes through ScriptedPrompts::ShowModal. With onModal unset, the dialog is only
    // counted and never run, which is why modalShown is exactly 1.
    QTest::mouseClick(program.Button("ButtonExport"), Qt::LeftButton);
    QCOMPARE(program.prompts.modalShown, 1);
  }

  // No adapter at the start: after the two messages the log says what to do, and File > Detect
  // Adapter looks again once the adapter is plugged in.
  void withoutAnAdapterTheLogSaysWhatToDoAndDetectAdapterLooksAgain() {
    // slow is false, so writes are not delayed. While unplugged is true, OpenEx reports
    // kFtDeviceNotFound and the call never reaches the simulator.
    auto sim = sim::Simulator::Create("family-2");
    SlowDevice device(sim->Device(), false);
    device.unplugged = true;
    Program program(device, sim->HostClock());
    QTRY_COMPARE_WITH_TIMEOUT(program.prompts.messages.size(), 2, 5000);
    const QString hint =
        "Plug the adapter in, then choose File > Detect Adapter; or try a virtual ECU: quorix --adapter sim:family-2";
    // After the two messages the log holds the hint once. Each failed detection adds it again.
    QTRY_COMPARE(program.Log(), QStringList({hint}));
    auto* detect = program.main->findChild<QAction*>("DetectAdapter1");
    QVERIFY(detect != nullptr && detect->isEnabled());
    // Still unplugged: one more message, the hint again.
    detect->trigger();
    // The message count is checked right after trigger() without polling, so that detection must
    // report within the call. The log line is polled because it may arrive later.
    QCOMPARE(program.prompts.messages.size(), 3);
    QTRY_COMPARE(program.Log(), QStringList({hint, hint}));
    QVERIFY(!program.Button("ButtonVccOn")->isEnabled());
    // unplugged is atomic. From now on OpenEx passes through to the simulator's device.
    device.unplugged = false;
    detect->trigger();
    QCOMPARE(program.prompts.messages.size(), 3);
    QVERIFY(program.Button("ButtonVccOn")->isEnabled());
    QVERIFY(program.Button("ButtonClear")->isEnabled());
    // Once the adapter is found, Detect Adapter is disabled and ON and Clear become enabled.
    QVERIFY(!detect->isEnabled());
    PressOn(program);
    QVERIFY(program.Log().contains("Ready..."));
  }

  // The keyboard reaches everything: Alt and a letter open each menu, Enter presses the focused
  // button; the file dialogs' filters are shown once each.
  void theMenusHaveLettersEnterPressesAButtonAndFiltersShowOnce() {
    // SimProgram returns only after ON is enabled and the firmware line has reached the log.
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    QMenuBar* bar = program.main->menuBar();
    QStringList titles;
    for (QAction* menu : bar->actions()) titles << menu->text();
    // The '&' in each title marks the letter that opens the menu with Alt.
    QCOMPARE(titles, QStringList({"&File", "&Languages", "&?"}));
    QStringList items;
    for (const char* name : {"DetectAdapter1", "Exit1", "Informazionisoftware1", "SitoWeb1"})
      items << program.main->findChild<QAction*>(name)->text();
    QCOMPARE(items, QStringList({"&Detect Adapter", "&Exit", "&About", "&Velmara Home Page"}));
    program.main->activateWindow();
    // Alt+L must open the Languages menu. The menu is hidden again so the next key goes to the
    // button, not to the menu.
    QTest::keyClick(program.main.get(), Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(program.Find<QMenu>("Languages1")->isVisible());
    program.Find<QMenu>("Languages1")->hide();

    // The single answer false turns down the clear. The question is recorded as "title: text",
    // which is the string compared below.
    program.prompts.answers = {false};
    program.Button("ButtonClear")->setFocus();
    QTest::keyClick(program.Button("ButtonClear"), Qt::Key_Return);
    QCOMPARE(program.prompts.questions, QStringList({"Warning: This will clear the screen. Continue?"}));

    // One one-byte file per extension, so the list view shows which files each filter lets
    // through.
    QTemporaryDir folder;
    for (const char* name : {"a.e2p", "b.bin", "c.ktr", "d.txt"})
      QVERIFY(SaveFileSafely(std::filesystem::path(folder.path().toStdString()) / name, std::vector<std::uint8_t>{1}).ok);
    // Each filter string alternates "description|patterns". shown is what the type combo should
    // list. files is what the first filter should let the list view show.
    const struct {
      const char* filter;
      QStringList shown;
      QStringList files;  // what the first filter lets the dialog list
    } filters[] = {
        {"Serialprom Files ( *.e2p ) |*.e2p", {"Serialprom Files ( *.e2p )"}, {"a.e2p"}},
        {"Flash files (*.bin;*.ktr)|*.bin;*.ktr|All files (*.*)|*.*",
         {"Flash files (*.bin;*.ktr)", "All files (*.*)"},
         {"b.bin", "c.ktr"}},
    };
    // A fresh QFileDialog for each filter, so no filter left over from the previous case can
    // change what is listed.
    for (const auto& f : filters) {
      QFileDialog dialog;
      FileChoice choice;
      choice.filter = f.filter;
      choice.directory = folder.path().toStdString();
      PrepareFileDialog(dialog, choice, false, program.texts);
      // fileTypeCombo and listView are child names in Qt's widget-based file dialog. If the
      // prepared dialog has no such children, these null checks fail.
      auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
      QVERIFY(types != nullptr);
      QStringList shown;
      // For the second filter the combo must hold exactly its two descriptions, with no entry made
      // from a pattern part.
      for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
      QCOMPARE(shown, f.shown);
      // The patterns still choose the files.
      dialog.show();
      auto* list = dialog.findChild<QListView*>("listView");
      QVERIFY(list != nullptr);
      QStringList listed;
      // The lambda is called inside the QTRY expression, so each poll rebuilds the list. The model
      // fills the view asynchronously. Sorting makes the comparison independent of the model's row
      // order.
      QTRY_VERIFY([&] {
        listed.clear();
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
          listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
        listed.sort();
        return listed == f.files;
      }());
      // For example, "*.bin;*.ktr" must list b.bin and c.ktr but neither a.e2p nor d.txt. reject()
      // closes the dialog before the next case.
      dialog.reject();
    }
  }

  // The window's --sim-ext is in the view of the stored EDC16 option, as quorix-cli's: an image
  // read with the option off goes back into a virtual ECU and reads back the same.
  void theWindowTakesSimImagesInTheViewOfTheStoredOption() {
    QTemporaryDir dir;
    const std::filesystem::path image = std::filesystem::path(dir.path().toStdString()) / "ext.bin";
    // 1 MiB of bytes that depend on both the position and the 2048-byte block. For example, i = 1
    // gives 7, and i = 2048 gives 14336 + 1, which truncates to 1.
    std::vector<std::uint8_t> bytes(1024 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    QVERIFY(SaveFileSafely(image, bytes).ok);
    // The backend and the window are both given DozUve16Cript = "0", so the image is read with the
    // option off on both sides.
    MemorySettingsStore stored;
    stored.WriteText("DozUve16Cript", "0");
    AdapterOptions options;
    options.adapter = "sim:family-2";
    options.simExt = image.string();
    std::string error;
    // A null backend comes with a message in error, which QVERIFY2 prints.
    const auto backend = CreateWindowBackend(options, stored, error);
    QVERIFY2(backend != nullptr, error.c_str());
    Program program(backend->Device(), backend->HostClock(), kLanguages, {{"DozUve16Cript", "0"}});
    QTRY_VERIFY_WITH_TIMEOUT(program.State().VccOnEnabled, 10000);
    PressOn(program);
    const auto read = std::filesystem::path(program.data.path().toStdString()) / "read.bin";
    // The save dialog that the read opens takes this one path from the prompts' queue.
    program.prompts.files = {read};
    QTest::mouseClick(program.Button("ButtonS_BL"), Qt::LeftButton);
    // The read of the whole image may take up to 60 s. The "Ok" line marks its end.
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().contains("Ok"), 60000);
    // The saved file must match the image given to the virtual ECU byte for byte.
    QCOMPARE(LoadWholeFile(read).value(), bytes);
  }

  // --lang with no file for it: the window says so in one line and ends, as quorix-cli does.
  void aLanguageWithoutItsFileIsRefusedAsByQuorixCli() {
    // The program runs as its own process. Separate channels keep stderr apart, so exactly its
    // error line is checked.
    QProcess quorix;
    quorix.setProcessChannelMode(QProcess::SeparateChannels);
    quorix.start(QStringLiteral(QUORIX_PROGRAM), {"--adapter", "sim:family-2", "--lang", "9"});
    QVERIFY(quorix.waitForFinished(30000));
    // Exit code 2 and exactly one newline: a single refusal line, with the language number in it.
    QCOMPARE(quorix.exitCode(), 2);
    const QString err = QString::fromUtf8(quorix.readAllStandardError());
    QVERIFY2(err.startsWith("quorix: --lang 9: no language file ") && err.count('\n') == 1, qPrintable(err));
  }

  // Programs reading at once (two windows, a window and quorix-cli) never save under the same
  // file number: the counter's read and advance is one step for all of them.
  void programsTakingFileNumbersAtOnceNeverGetTheSameOne() {
#ifdef Q_OS_WIN
    // Under Wine the settings file's lock let two programs take one number (1 run in 3): left to
    // a test on Windows itself, where the settings are in the registry anyway.
    QSKIP("a settings file shared by programs at once is checked on Linux; under Wine it is not reliable");
#endif
    // The environment points all three processes at the same settings file in a temporary folder.
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORIX_SETTINGS", dir.filePath("settings.ini"));
    // Three counter processes, each taking 30 numbers, start together so their reads and advances
    // overlap.
    constexpr int kPrograms = 3, kEach = 30;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < kPrograms; ++i) {
      programs.push_back(std::make_unique<QProcess>());
      programs.back()->setProcessEnvironment(environment);
      programs.back()->start(QStringLiteral(QUORIX_SETTINGS_COUNTER), {QString::number(kEach)});
    }
    QList<int> numbers;
    for (auto& program : programs) {
      QVERIFY(program->waitForFinished(120000));
      QCOMPARE(program->exitCode(), 0);
      // Splitting on '\n' leaves an empty piece after the last newline, which is skipped.
      for (const QByteArray& line : program->readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) numbers << line.toInt();
    }
    std::sort(numbers.begin(), numbers.end());
    QList<int> expected;
    for (int n = 1; n <= kPrograms * kEach; ++n) expected << n;
    // After sorting, the numbers must be exactly 1 to 90. A duplicate or a gap would both break
    // the comparison.
    QCOMPARE(numbers, expected);
    QSettings stored(dir.filePath("settings.ini"), QSettings::IniFormat);
    // The stored counter holds the next number to give out: 3 × 30 + 1 = 91.
    QCOMPARE(stored.value("DozUve16Counter").toString(), QString::number(kPrograms * kEach + 1));
  }

  void onShowsTheDotsOneByOneWhileTheWindowRunsThenTheEcu() {
    auto sim = sim::Simulator::Create("family-2");
    // Every 400 ms Sleep of the adapter side blocks until the test grants a permit. All other
    // calls go straight to the simulator's clock.
    GatedClock clock(sim->HostClock());
    Program program(sim->Device(), clock);
    QTRY_VERIFY_WITH_TIMEOUT(program.State().VccOnEnabled, 10000);
    QTest::mouseClick(program.Button("ButtonVccOn"), Qt::LeftButton);
    // The adapter side waits after each dot; the log must show it before the next one comes.
    for (int dots = 1; dots <= 10; ++dots) {
      // The row grows one ". " per dot. For example, dots = 3 expects ". . . " as the last log
      // line.
      const QString row = QString(". ").repeated(dots);
      // An empty log yields an empty QString, so back() is never called on an empty list.
      QTRY_COMPARE_WITH_TIMEOUT(program.Log().isEmpty() ? QString() : program.Log().back(), row, 10000);
      // The sequence must still be running while blocked on a dot. Only then is the next 400 ms
      // wait let through.
      QVERIFY(program.State().SequenceRunning);
      clock.Permit();
    }
    // Open() lets every later 400 ms wait pass without a permit, so the rest of ON runs freely.
    clock.Open();
    QTRY_VERIFY_WITH_TIMEOUT(program.Idle(), 20000);
    const QStringList log = program.Log();
    // InOrder needs these lines in this relative order only. Other lines may sit between them.
    QVERIFY2(InOrder(log, {"MPC555/6    Part Number: 0x30200800", "Flash Identified: Am29BL802C",
                           "Family Identified: EDC16 Audi VW", "Info ECU", "HW: 0281012113", "POWER ON", "Ready..."}),
             qPrintable(log.join('\n')));
    QCOMPARE(log.back(), QString("Ready..."));
    // After identification the Advanced page's captions name the detected flash chip and
    // microcontroller.
    QCOMPARE(program.Button("ButtonS_BL")->text(), QString("Read Am29BL802C"));
    QCOMPARE(program.Button("ButtonP_BL")->text(), QString("Write Am29BL802C"));
    QCOMPARE(program.Button("ButtonS_555")->text(), QString("Read MPC555/6 Flash"));
    QCOMPARE(program.Button("ButtonP_555")->text(), QString("Write MPC555/6 Flash"));
    for (const char* name : {"ButtonVccOff", "ButtonS_ECU", "ButtonP_ECU", "ButtonS_BL", "ButtonP_BL", "ButtonS_555",
                             "ButtonP_555"})
      QVERIFY2(program.Button(name)->isEnabled(), name);
    QVERIFY(!program.Button("ButtonVccOn")->isEnabled());
    auto* pages = program.Find<QTabWidget>("PageControl1");
    // After ON the options page is hidden and Edc16Bulk is disabled, while the Shape1 picture
    // stays shown.
    QVERIFY(!pages->isTabVisible(pages->indexOf(program.Find("TabSheetOpzioni"))));
    QVERIFY(!program.Find<QCheckBox>("Edc16Bulk")->isEnabled());
    QVERIFY(!program.Find("Shape1")->isHidden());  // EDC16 wiring with the option on
  }

  void anUnreleasedFamilyIsInDevelopment() {
    // The family-69 profile is identified as a family marked in development.
    SimProgram ecu("family-69");
    PressOn(ecu.program);
    QVERIFY(ecu.program.Log().contains("Family Identified: Bmw (Moto) (In development)"));
  }

  void anUnknownFamilyIsChosenFromItsMicrocontrollersFamilies() {
    // The microcontroller is identified but the family is not, so the family chooser is offered.
    SimProgram ecu("mpc555-unknown");
    Program& program = ecu.program;
    PressOn(program);
    QVERIFY(!program.prompts.familyItems.isEmpty());
    // Every number offered must be a known family on an Mpc555 part.
    for (const std::uint32_t number : program.prompts.familyNumbers) {
      const FamilyEntry* family = FindFamily(number);
      QVERIFY2(family != nullptr && family->mcu == McuPart::Mpc555, qPrintable(QString::number(number)));
    }
    // The dialog's list holds exactly the items that ChooseFamily was given.
    QCOMPARE(program.families->Families()->count(), program.prompts.familyItems.size());
    // Closed by its close box: the selection (the first family) is assumed.
    QVERIFY(program.Log().contains("Assumed Family: EDC16 Alfa Romeo - Fiat - Lancia"));
    // With a family only assumed, ON stops before "Ready..." and leaves only whole-ECU read/write
    // and OFF enabled.
    QVERIFY(!program.Log().contains("Ready..."));
    for (const char* name : {"ButtonS_ECU", "ButtonP_ECU", "ButtonVccOff"}) QVERIFY2(program.Button(name)->isEnabled(), name);
    for (const char* name : {"ButtonVccOn", "ButtonS_BL", "ButtonP_BL", "ButtonS_555", "ButtonP_555", "ButtonS_Serial",
                             "ButtonP_Serial"})
      QVERIFY2(!program.Button(name)->isEnabled(), name);
  }

  // The chooser answers with the number of the family selected, whatever its items' texts say.
  void theFamilyChooserGivesTheSelectedFamilysNumber() {
    // Selected() returns the number paired with the current row and ignores the text. For example,
    // row 1 gives 131, not the 007 in its text.
    TfrmSelectEcuFamily dialog;
    dialog.Prepare({{69, "Bmw"}, {131, "007  not this number"}, {2, ""}}, "warning");
    QCOMPARE(dialog.Selected(), 69u);
    dialog.Families()->setCurrentIndex(1);
    QCOMPARE(dialog.Selected(), 131u);
    dialog.Families()->setCurrentIndex(2);
    QCOMPARE(dialog.Selected(), 2u);
    // With an empty list nothing is selected, and Selected() gives 0.
    dialog.Prepare({}, "warning");
    QCOMPARE(dialog.Selected(), 0u);
  }

  void offPutsEverythingBackAndTheTruckWarnsToUnplug() {
    // family-131 is the profile whose OFF ends with the unplug warning.
    SimProgram ecu("family-131");
    Program& program = ecu.program;
    PressOn(program);
    // ON raised no message, so the single message counted later comes from OFF.
    QVERIFY(program.prompts.messages.isEmpty());
    QTest::mouseClick(program.Button("ButtonVccOff"), Qt::LeftButton);
    // Both conditions are polled together: the job has ended and ON is usable again.
    QTRY_VERIFY_WITH_TIMEOUT(program.Idle() && program.Button("ButtonVccOn")->isEnabled(), 20000);
    QVERIFY(InOrder(program.Log(), {"Ready...", "", "Wait Please", "POWER OFF"}));
    // OFF puts back the caption that names no chip.
    QCOMPARE(program.Button("ButtonS_BL")->text(), QString("Read External Flash"));
    QVERIFY(!program.Button("ButtonS_ECU")->isEnabled());
    QVERIFY(!program.Button("ButtonVccOff")->isEnabled());
    // The warning is polled because it may arrive after the job reports idle.
    QTRY_COMPARE(program.prompts.messages.size(), 1);
    QVERIFY(program.prompts.messages[0].startsWith("Warning: Turn off the ECU."));
  }

  void theLampTurnsGreenForOkInAnyCaseAndRedForFailed() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    auto* lamp = program.Find<StatusLamp>("ShapeStatus");
    // The lamp is grey until the first report arrives.
    QCOMPARE(lamp->Colour(), StatusLamp::kGrey);
    // Case and the spaces around "oK" are ignored: the lamp turns green and the log gets "Ok".
    program.main->Usb().Notify("  oK ");
    QTRY_COMPARE(lamp->Colour(), StatusLamp::kGreen);
    QCOMPARE(program.Log().back(), QString("Ok"));
    // "FAILED" turns the lamp red and writes "Failed".
    program.main->Usb().Notify("FAILED");
    QTRY_COMPARE(lamp->Colour(), StatusLamp::kRed);
    QCOMPARE(program.Log().back(), QString("Failed"));
  }

  void clearScreenLeavesTheFirmwareLine() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    QVERIFY(!program.Log().isEmpty());
    // Answering yes to the one question lets the clear go ahead.
    program.prompts.answers = {true};
    QTest::mouseClick(program.Button("ButtonClear"), Qt::LeftButton);
    // Only one line survives the clear.
    QTRY_COMPARE(program.Log().size(), 1);
    QCOMPARE(program.prompts.questions, QStringList({"Warning: This will clear the screen. Continue?"}));
    // The surviving line is the firmware line: "V." and at least two digits, four spaces, then
    // "SN:" and at least four digits.
    QVERIFY(QRegularExpression("^Firmware Revision: V\\.\\d\\d+    SN: \\d{4,}$").match(program.Log().front()).hasMatch());
  }

  void aLanguageSwitchRetranslatesEveryOpenWindow() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    // Both dialogs are shown, so the switch must retranslate windows that are open.
    program.about->show();
    program.families->show();
    QAction* italian = nullptr;
    // Languages are told apart by the action's data; 2 is the language loaded into lang2.
    for (QAction* item : program.Find<QMenu>("Languages1")->actions())
      if (item->data().toInt() == 2) italian = item;
    QVERIFY(italian != nullptr);
    italian->trigger();
    const Texts lang2(kLanguages, 2);
    // value() needs the entry to exist in the language file.
    const auto caption = [&](const char* form, const char* component) {
      return QString::fromStdString(lang2.Lookup(form, std::string(component) + ".Caption").value());
    };
    QCOMPARE(program.Button("ButtonClear")->text(), caption("frmMain", "ButtonClear"));
    QCOMPARE(program.Button("ButtonS_ECU")->text(), caption("frmMain", "ButtonS_ECU"));
    // The '&' is removed because the menu title carries the Alt marker and the file's caption does
    // not.
    QCOMPARE(program.Find<QMenu>("File1")->title().remove('&'), caption("frmMain", "File1"));
    // The Advanced page's captions, which the commands set, follow too.
    QCOMPARE(program.Button("ButtonS_BL")->text(), QString::fromStdString(lang2.GetText(36, "")));
    QCOMPARE(program.Button("ButtonP_555")->text(), QString::fromStdString(lang2.GetText(40, "")));
    // So do Qt's own texts (standard buttons, file dialogs) and what a screen reader says.
    // (Where Qt's translations are there: the Windows tests find Debian's through their qt.conf.)
    QMessageBox box(QMessageBox::Warning, "t", "t", QMessageBox::Yes | QMessageBox::No);
    // Qt's own button text is compared only when Qt's translation file for that locale loads.
    // Otherwise that check is skipped.
    if (QTranslator qt; qt.load(QStringLiteral("qtbase_") + LanguageLocale(lang2),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString::fromUtf8("S\u00ec"));
    QCOMPARE(program.Find("Report")->accessibleName(),
             QString::fromStdString(lang2.Lookup("frmMain", "Report.AccessibleName").value()));
    // The edit's screen-reader name is its label's caption in the new language.
    QCOMPARE(program.ecuData->Edit(info::Brand)->accessibleName(), caption("frmSaveECUFile", "LabelMarca"));
    // The Save ECU Data dialog, longest values in, fits a 1024 x 768 screen in Italian too.
    EcuDataForm longest;
    // Every mark field holds a long value, so the dialog lays out at its widest.
    for (const std::size_t field : kEcuMarkFields) {
      longest.fields[field] = "WVWZZZ1KZ6W612345";
      longest.extracted[field] = true;
    }
    longest.fields[info::ExternalFlash] = "Am29BL802C";
    program.ecuData->PrepareNewFile(longest, lang2.GetText(129, ""));
    // adjustSize lays the dialog out at its size hint, and that size must fit 1024 × 768.
    program.ecuData->adjustSize();
    QVERIFY2(program.ecuData->width() <= 1024 && program.ecuData->height() <= 768,
             qPrintable(QString("%1 x %2").arg(program.ecuData->width()).arg(program.ecuData->height())));
    QCOMPARE(program.about->findChild<QPushButton*>("OKButton")->text(), caption("AboutBox", "OKButton"));
    QCOMPARE(program.families->windowTitle(), caption("frmSelectEcuFamily", "frmSelectEcuFamily"));
    QCOMPARE(program.ecuData->findChild<QLabel*>("LabelMarca")->text(), caption("frmSaveECUFile", "LabelMarca"));
    QCOMPARE(program.exportDialog->findChild<QPushButton*>("ButtonClose")->text(),
             caption("frmExportECU", "ButtonClose"));
    // The switch checks the menu item, stores IdLanguage = 2 and shows text 3 of the new language.
    QVERIFY(italian->isChecked());
    QCOMPARE(program.settings.ReadDword("IdLanguage").value_or(0), 2u);
    QCOMPARE(program.prompts.messages.back(), QString::fromStdString(lang2.GetText(3, "")));

    // After ON the captions name the chip, in the language of the moment.
    PressOn(program);
    // After ON the caption is text 35 followed by a space and the chip's name.
    QCOMPARE(program.Button("ButtonS_BL")->text(), QString::fromStdString(lang2.GetText(35, "") + " Am29BL802C"));
    for (QAction* item : program.Find<QMenu>("Languages1")->actions())
      if (item->data().toInt() == 1) item->trigger();
    QCOMPARE(program.Button("ButtonS_BL")->text(), QString("Read Am29BL802C"));
    QCOMPARE(program.Button("ButtonP_555")->text(), QString("Write MPC555/6 Flash"));
    QMessageBox english(QMessageBox::Warning, "t", "t", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(english.button(QMessageBox::Yes)->text().remove('&'), QString("Yes"));
    QCOMPARE(program.Find("Report")->accessibleName(), QString("Report log"));
  }

  void aSecondCopyIsRefusedInTheStoredLanguage() {
    QTemporaryDir lockDir;
    // Two locks on the same folder: the first is acquired and the second is refused.
    SingleInstance first(lockDir.path());
    QVERIFY(first.Acquire());
    SingleInstance second(lockDir.path());
    QVERIFY(!second.Acquire());
    MemorySettingsStore settings;
    settings.WriteDword("IdLanguage", 2);
    // The prompts are built on language 1, but the refusal must use the stored IdLanguage 2.
    Texts texts(kLanguages, 1);
    ScriptedPrompts prompts(texts);
    RefuseSecondInstance(settings, kLanguages, &prompts);
    QCOMPARE(prompts.messages, QStringList({QString::fromStdString(Texts(kLanguages, 2).GetText(4, ""))}));
    // The text must not be empty, so the comparison above cannot pass with two empty strings.
    QVERIFY(!prompts.messages.front().isEmpty());
  }

  // The window's settings (QSettings in the registry) are the command-line program's, value for
  // value and type for type. Value names of the test's own, removed at the end.
  void theSettingsAreTheCommandLineProgramsOnes() {
#ifndef Q_OS_WIN
    // QSKIP ends this slot on other platforms.
    QSKIP("the registry is Windows' own");
#else
    // RegGetValueW with no data buffer is used here to read only the value's registry type.
    const auto type = [](const wchar_t* name) {
      DWORD kind = REG_NONE;
      ::RegGetValueW(HKEY_CURRENT_USER, RegistrySettingsStore::kUserKey, name, RRF_RT_ANY, &kind, nullptr, nullptr);
      return kind;
    };
    QtSettingsStore window;
    RegistrySettingsStore cli;
    // Each store writes and the other reads it back, in both directions, with a text and a DWORD
    // value.
    QVERIFY(window.WriteText("QuorixTestText", "30"));
    QVERIFY(window.WriteDword("QuorixTestDword", 2));
    QCOMPARE(cli.ReadText(SettingsScope::CurrentUser, "QuorixTestText").value_or(""), std::string("30"));
    QCOMPARE(cli.ReadDword("QuorixTestDword").value_or(0), 2u);
    // Types must match as well: text is stored as REG_SZ and the number as REG_DWORD.
    QCOMPARE(type(L"QuorixTestText"), static_cast<DWORD>(REG_SZ));
    QCOMPARE(type(L"QuorixTestDword"), static_cast<DWORD>(REG_DWORD));
    QVERIFY(cli.WriteText("QuorixTestText", "@home"));
    QVERIFY(cli.WriteDword("QuorixTestDword", 7));
    QCOMPARE(window.ReadText(SettingsScope::CurrentUser, "QuorixTestText").value_or(""), std::string("@home"));
    QCOMPARE(window.ReadDword("QuorixTestDword").value_or(0), 7u);
    // The test's own values are deleted from the user key.
    for (const wchar_t* name : {L"QuorixTestText", L"QuorixTestDword"})
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, RegistrySettingsStore::kUserKey, name);
#endif
  }

  void withNothingStoredTheWindowStartsWithTheDefaults() {
    QTemporaryDir noLanguages;
    auto sim = sim::Simulator::Create("family-2");
    // An empty languages folder and an empty settings store give the built-in English texts and
    // defaults.
    Program program(sim->Device(), sim->HostClock(), noLanguages.path().toStdString());
    QCOMPARE(program.main->windowTitle(), QString("Velmara [Quorix]"));
    QCOMPARE(program.Button("ButtonVccOn")->text(), QString("ON"));
    QVERIFY(!program.main->isMaximized());
    QVERIFY(program.Find<QCheckBox>("Edc16Cript")->isChecked());
    QVERIFY(!program.Find("Shape1")->isHidden());
    // The USB slider starts at 30 and the bulk box starts unchecked and hidden.
    QCOMPARE(program.Find<QSlider>("TrackBarUsb")->value(), 30);
    QVERIFY(!program.Find<QCheckBox>("Edc16Bulk")->isChecked());
    QVERIFY(program.Find<QCheckBox>("Edc16Bulk")->isHidden());
    // The central area starts at 722 × 440.
    QCOMPARE(program.main->centralWidget()->size(), QSize(722, 440));
  }

  void aWindowMinimisedAtCloseOpensNormal() {
    auto sim = sim::Simulator::Create("family-2");
    Texts texts(kLanguages, 1);
    MemorySettingsStore settings;
    // A stored "1" opens a window that is neither maximised nor minimised.
    settings.WriteText("DozUve16Maximized", "1");
    ScriptedPrompts prompts(texts);
    QTemporaryDir data;
    const WindowContext context{sim->Device(), sim->HostClock(), texts, settings, prompts, kAdapterSerialNumber,
                                data.path().toStdString()};
    TfrmMain main(context);
    QVERIFY(!main.isMaximized() && !main.isMinimized());
    // A stored "2" opens the window in the maximised state.
    settings.WriteText("DozUve16Maximized", "2");
    TfrmMain maximised(context);
    QVERIFY(maximised.windowState().testFlag(Qt::WindowMaximized));
  }

  void theControlsCarryTheirNames() {
    SimProgram ecu("family-2");
    // Every control is looked up by object name. QVERIFY2 prints the first name that is missing.
    for (const char* name :
         {"Image1", "ButtonVccOn", "ButtonVccOff", "ShapeStatus", "PageControl1", "SingleFile", "ButtonS_ECU",
          "ButtonP_ECU", "ButtonExport", "Advanced", "ButtonS_BL", "ButtonP_BL", "ButtonS_555", "ButtonP_555",
          "ButtonS_Serial", "ButtonP_Serial", "Shape1", "LabelEncryption", "TabSheetOpzioni", "GroupBoxUSB",
          "TrackBarUsb", "LabelFast", "LabelSlow", "Edc16Cript", "Edc16Bulk", "ButtonClear", "GroupBox2", "GroupBox3",
          "Report", "CGaugeProgram", "CGaugeSave", "Panel1", "Panel3", "LabelVersion"})
      QVERIFY2(ecu.program.main->findChild<QWidget*>(name) != nullptr, name);
    for (const char* name : {"File1", "Languages1", "N1"}) QVERIFY2(ecu.program.main->findChild<QMenu*>(name), name);
    for (const char* name : {"Exit1", "Informazionisoftware1", "SitoWeb1"})
      QVERIFY2(ecu.program.main->findChild<QAction*>(name), name);
    // What a screen reader says for the controls without a caption.
    QCOMPARE(ecu.program.Find("Report")->accessibleName(), QString("Report log"));
    // The big bar starts again for each memory: named for what it shows.
    QCOMPARE(ecu.program.Find("CGaugeSave")->accessibleName(), QString("Memory progress"));
    QCOMPARE(ecu.program.Find<QLabel>("LabelVersion")->text(), QString("Ver. 1.0.0.355"));
  }
};

}  // namespace quorix

// QTEST_MAIN creates the application and runs every private slot in turn. The moc include is
// needed because the Q_OBJECT class is in this .cpp file.
QTEST_MAIN(quorix::MainWindowTest)
#include "MainWindowTest.moc"
