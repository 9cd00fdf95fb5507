// The main window's commands and the two ECU-file dialogs on the offscreen platform, on virtual
// ECUs, the prompts and file dialogs answered by the test: Read ECU and Write ECU with the Save
// ECU Data dialog, the refusals and warnings, the single reads and their automatic OFF, Stop,
// the options, and the file information dialog against quorix-cli.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QDir>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QUrl>

#include "GuiRig.h"
#include "app/MemoryMapView.h"
#include "app/StatusLamp.h"
#include "app/TfrmCompare.h"
#include "ecufile/BackupJournal.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "workers/FlashLayout.h"
#include "sequences/EcuFileCommands.h"

namespace quorix {
using namespace gui;

namespace {

// quorix-cli run on the same settings as the window (none stored): its output lines and status.
struct CliRun {
  // Stays -1 when quorix-cli has not finished within the wait, so a hung run fails every status
  // check.
  int status = -1;
  QStringList lines;
};

// Starts quorix-cli with `arguments`, waits up to 60 s and gathers standard output as lines, ready
// to compare with the file information dialog's ReportLines.
CliRun RunCli(const QStringList& arguments) {
  QProcess cli;
  cli.start(QStringLiteral(QUORIX_CLI), arguments);
  CliRun run;
  if (!cli.waitForFinished(60000)) return run;
  run.status = cli.exitCode();
  // Lines end with CR LF on Windows.
  run.lines = QString::fromUtf8(cli.readAllStandardOutput()).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
  // split() leaves an empty element after the final newline; it is dropped so the lines match the
  // dialog's report one for one.
  if (!run.lines.isEmpty() && run.lines.back().isEmpty()) run.lines.removeLast();
  return run;
}

// `name` in UTF-8, as every name of the program's is.
std::filesystem::path DataPath(const Program& program, const char* name) {
  // Both parts go through PathFromUtf8, so a name outside ASCII reaches the file system intact on
  // Windows too.
  return PathFromUtf8(program.data.path().toStdString()) / PathFromUtf8(name);
}

// A name as a drop gives it: with '/' between folders on Windows too.
QString Shown(const std::filesystem::path& path) {
  return QDir::fromNativeSeparators(QString::fromStdString(PathToUtf8(path)));
}

// Key events rather than setText let the edit's own filtering act as on a keyboard: "AB 1|23"
// typed into the plate field shows as "AB123".
void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClicks(edit, text);
}

// A missing button stops the whole run with its name instead of a null dereference later.
QPushButton* DialogButton(QWidget& dialog, const char* name) {
  auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
  if (button == nullptr) qFatal("no button %s", name);
  return button;
}

// Waits for a Read ECU or Write ECU to end, OFF included.
bool SequenceEnds(Program& program) {
  // Polls every 20 ms for up to 60 s and gives false on timeout; QTest::qWait keeps the event loop
  // running, so the job's progress and any StatusWhile sampler go on meanwhile.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60000) {
    QTest::qWait(20);
    if (program.Idle() && !program.State().EcuBusy) return true;
  }
  return false;
}

// Every text the status bar shows while `run` lasts.
QStringList StatusWhile(Program& program, const std::function<bool()>& run) {
  // A 1 ms timer samples the status text while `run` spins the event loop; a text equal to the
  // last one kept is not added again, so each change appears once.
  QStringList seen;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QString text = program.main->StatusText();
    if (seen.isEmpty() || seen.back() != text) seen << text;
  });
  sampler.start(1);
  const bool ended = run();
  sampler.stop();
  // Marks a run that gave up, so the failure message shows it.
  if (!ended) seen << QStringLiteral("(did not end)");
  return seen;
}

// Read ECU into `file` with `fill` doing what the user does in the Save ECU Data dialog.
QStringList ReadEcu(Program& program, const std::filesystem::path& file, std::function<void(TfrmSaveECUFile&)> fill) {
  // The one file choice answers Read ECU's save dialog; onModal fires for every modal, and only
  // the Save ECU Data dialog gets `fill`.
  program.prompts.files = {file};
  program.prompts.onModal = [&program, fill](QDialog& dialog) {
    if (&dialog == program.ecuData) fill(*program.ecuData);
  };
  QTest::mouseClick(program.Button("ButtonS_ECU"), Qt::LeftButton);
  const QStringList status = StatusWhile(program, [&] { return SequenceEnds(program); });
  // Cleared so a later modal in the same test is not filled by this read's callback.
  program.prompts.onModal = nullptr;
  return status;
}

void PressContinue(TfrmSaveECUFile& dialog) { QTest::mouseClick(DialogButton(dialog, "ButtonContinue"), Qt::LeftButton); }

// Switches the ECU on and reads it into `name` of the data folder, the dialog continued as it is.
std::filesystem::path ReadEcuInto(Program& program, const char* name) {
  PressOn(program);
  const auto file = DataPath(program, name);
  ReadEcu(program, file, PressContinue);
  return file;
}

// Switches the ECU on and starts Write ECU of `file`, its question answered Yes; the log's size
// before it.
qsizetype StartWriteEcu(Program& program, const std::filesystem::path& file) {
  // The single true answers the start question; the returned mark lets callers look only at the
  // log lines this write adds.
  PressOn(program);
  const qsizetype mark = program.Log().size();
  program.prompts.files = {file};
  program.prompts.answers = {true};
  QTest::mouseClick(program.Button("ButtonP_ECU"), Qt::LeftButton);
  return mark;
}

InfoFields FieldsOf(const std::filesystem::path& file) {
  InfoFields fields;
  // An unreadable file is passed on as an empty buffer and ReadInfoFields' result is ignored;
  // callers look only at the fields.
  ReadInfoFields(LoadWholeFile(file).value_or(std::vector<std::uint8_t>{}), fields);
  return fields;
}

// Everything a user sees of the dialog's fields: text, read-only, bold.
QStringList FieldsShown(TfrmSaveECUFile& dialog) {
  // One string per edit, such as "EditHW=typed rw" or "EditHW=0281012113 ro bold", so whole dialog
  // states compare as lists.
  QStringList shown;
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    shown << edit->objectName() + "=" + edit->text() + (edit->isReadOnly() ? " ro" : " rw") +
                 (edit->font().bold() ? " bold" : "");
  return shown;
}

// What the desktop shell sends when files are dragged onto `target` and let go.
void Drop(QWidget& target, const QList<QUrl>& urls) {
  // Enter, move and drop go in that order with the same mime data at the widget's centre, so
  // handlers that accept in dragEnterEvent and act in dropEvent both run.
  QMimeData mime;
  mime.setUrls(urls);
  const QPoint at = target.rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
}

int CountFlashWrites(const QStringList& log) {
  // Flash blocks carry 8-digit addresses; the serial EEPROM is always written again, with
  // 4-digit offsets.
  int count = 0;
  // A flash line counts only at 28 characters: "Writing Block at: 0x" is 20, plus eight hex
  // digits; an EEPROM line with four digits is 24 and is left out, while every "Erasing Block at"
  // line counts.
  for (const QString& line : log)
    if (line.startsWith("Erasing Block at") || (line.startsWith("Writing Block at: 0x") && line.size() == 28))
      ++count;
  return count;
}

}  // namespace

class CommandsWindowTest : public QObject {
  Q_OBJECT

private slots:
  // Read ECU end to end. In the Save dialog the ECU values and the family, microcontroller and
  // date fields are read-only and bold, and typed fields are filtered. The file written carries
  // both kinds, as quorix-cli's info report and the raw fields show, and the status bar named each
  // memory with its percentage and time left.
  void readEcuWritesTheTypedAndTheExtractedFieldsAndShowsItsProgress() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto file = DataPath(program, "golf.ktr");
    QString plateShown, statusInDialog;
    QStringList extractedShown, fixedShown;
    const QStringList status = ReadEcu(program, file, [&](TfrmSaveECUFile& dialog) {
      for (const std::size_t field : {info::EcuHw, info::EcuSw, info::ChassisNumber})
        extractedShown << QString::number(dialog.Edit(field)->isReadOnly() && dialog.Edit(field)->font().bold());
      for (const std::size_t field : {info::FamilyName, info::Microcontroller, info::Date})
        fixedShown << QString::number(dialog.Edit(field)->isReadOnly() && dialog.Edit(field)->font().bold());
      Type(dialog.Edit(info::Brand), "VW");
      Type(dialog.Edit(info::LicensePlate), "AB 1|23");
      Type(dialog.Edit(info::CustomerName), "Ma|rio");
      plateShown = dialog.Edit(info::LicensePlate)->text();
      statusInDialog = program.main->StatusText();
      PressContinue(dialog);
    });
    // Every memory read: the status bar says what waits, no memory's stale percentage.
    QCOMPARE(statusInDialog, QString("Read ECU - Save ECU Data"));
    QCOMPARE(extractedShown, QStringList({"1", "1", "1"}));
    QCOMPARE(fixedShown, QStringList({"1", "1", "1"}));
    // The space and the '|' typed into the plate are dropped.
    QCOMPARE(plateShown, QString("AB123"));
    // Exactly one file dialog: ktr files, default extension ktr, opening in the KTR folder under
    // the data directory.
    QCOMPARE(program.prompts.choices.size(), size_t(1));
    QCOMPARE(program.prompts.choices[0].filter, std::string("Quorix Files ( *.ktr ) |*.ktr"));
    QCOMPARE(program.prompts.choices[0].defaultExtension, std::string("ktr"));
    QCOMPARE(program.prompts.choices[0].directory, DataPath(program, "KTR"));

    const CliRun info = RunCli({"info", QString::fromStdString(file.string())});
    QCOMPARE(info.status, 0);
    // The customer's "Ma|rio" comes out as "Ma rio", and the ECU was read as family EDC16 Audi VW.
    for (const char* line : {"Brand:   VW", "License Plate:   AB123", "Customer Name:   Ma rio", "ECU HW:   0281012113",
                             "ECU read as:   EDC16 Audi VW", "Original ECU File"})
      QVERIFY2(info.lines.contains(line), line);
    const InfoFields fields = FieldsOf(file);
    // Fields read from the ECU carry the mark; a typed field does not.
    QVERIFY(HasEcuMark(fields[info::EcuHw]));
    QVERIFY(HasEcuMark(fields[info::ChassisNumber]));
    QVERIFY(!HasEcuMark(fields[info::Brand]));

    QVERIFY(program.Log().contains(QString::fromStdString("Saving: " + file.string())));
    // Read ECU switches the ECU off at its end.
    QCOMPARE(program.Log().back(), QString("POWER OFF"));
    QCOMPARE(program.main->StatusText(), QString("Read ECU: Ok"));
    // Which memory of how many, its progress and the time left, as it went.
    for (const char* wanted : {"^Read Am29BL802C - Memory 1 of 3 - \\d+%", "^Read MPC555/6 Flash - Memory 2 of 3 - \\d+%",
                               "^Read Serial EEPROM - Memory 3 of 3 - \\d+%", " - \\d\\d:\\d\\d left$"})
      QVERIFY2(!status.filter(QRegularExpression(wanted)).isEmpty(), qPrintable(wanted + ("\n" + status.join('\n'))));
    // The file information dialog holds the new file, without being shown.
    QCOMPARE(program.exportDialog->findChild<QLineEdit*>("EditFilename")->text(), QString::fromStdString(file.string()));
    // The hidden dialog's report equals quorix-cli's output line for line.
    QCOMPARE(program.exportDialog->ReportLines(), info.lines);
    QVERIFY(!program.exportDialog->isVisible());
  }

  // The close box ends the dialog as Continue does: the file is written with the typed brand and
  // the read ends Ok.
  void closingTheDialogWithItsCloseBoxStillWritesTheFile() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto file = DataPath(program, "closed.ktr");
    ReadEcu(program, file, [](TfrmSaveECUFile& dialog) {
      Type(dialog.Edit(info::Brand), "Seat");
      dialog.close();
    });
    QCOMPARE(FieldsOf(file)[info::Brand], std::string("Seat"));
    QCOMPARE(program.main->StatusText(), QString("Read ECU: Ok"));
  }

  // Writing back the file just read tests every flash block and finds it equal, so nothing is
  // erased or written and both images stay byte for byte.
  void writeEcuOfTheFileJustReadRewritesNothingInTheFlashes() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    const auto file = ReadEcuInto(program, "same.ktr");
    const auto extBefore = ecu.sim->ExternalImage();
    const auto intBefore = ecu.sim->InternalImage();
    const qsizetype mark = StartWriteEcu(program, file);
    const QStringList status = StatusWhile(program, [&] { return SequenceEnds(program); });
    const QStringList log = program.Log().mid(mark);
    // Only the start question is asked; this family gets no Serial EEPROM warning.
    QCOMPARE(program.prompts.questions, QStringList({"Warning: This will start the program precedure. Continue?"}));
    QCOMPARE(CountFlashWrites(log), 0);
    QVERIFY(!log.filter(QRegularExpression("^Testing Block at")).isEmpty());
    QVERIFY(!log.contains("Failed"));
    QCOMPARE(ecu.sim->ExternalImage(), extBefore);
    QCOMPARE(ecu.sim->InternalImage(), intBefore);
    QCOMPARE(program.main->StatusText(), QString("Write ECU: Ok"));
    QVERIFY2(!status.filter(QRegularExpression("^Write Am29BL802C - Memory 1 of 3")).isEmpty(), qPrintable(status.join('\n')));
  }

  // A family-3 file on a family-2 ECU is refused with E17 before any question, and the ECU stays
  // powered and ready.
  void aFileOfAnotherFamilyIsRefusedBeforeAnyQuestion() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    const auto file = DataPath(program, "bmw.ktr");
    EcuFileContent content;
    // Only the family number is set; the refusal needs no memory record.
    content.info[info::FamilyNumber] = "3";
    VirtualClock clock;
    QVERIFY(SaveEcuFile(file, content, clock).ok);
    PressOn(program);
    program.prompts.files = {file};
    program.prompts.answers = {true, true};
    QTest::mouseClick(program.Button("ButtonP_ECU"), Qt::LeftButton);
    // The refusal and why.
    QCOMPARE(program.prompts.messages,
             QStringList({QString::fromStdString("Incorrect ECU File (E17)\n" + file.string() +
                                                 ": This file was read from an ECU of another family (file: 3 "
                                                 "EDC16 Bmw, ECU: 2 EDC16 Audi VW)")}));
    QVERIFY(program.prompts.questions.isEmpty());
    QVERIFY(program.Idle());
    QVERIFY(program.State().VccOffEnabled);  // still powered
    QVERIFY(program.main->Usb().TargetReady);
  }

  // The warning differs for cars (family 3) and trucks (family 131), and is reached from Write ECU
  // and from Write Serial EEPROM alike.
  void cancellingTheEepromWarningLogsTheCancelAndLeavesTheTargetPowered_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("warning");
    const QString car = "Warning: Serial EEPROM will be rewritten: in order to start the car";
    const QString truck = "Warning: If the Serial EEPROM will be rewritten, the truck could not";
    QTest::newRow("car, Write ECU") << "family-3" << "ButtonP_ECU" << car;
    QTest::newRow("car, Write Serial EEPROM") << "family-3" << "ButtonP_Serial" << car;
    QTest::newRow("truck, Write ECU") << "family-131" << "ButtonP_ECU" << truck;
    QTest::newRow("truck, Write Serial EEPROM") << "family-131" << "ButtonP_Serial" << truck;
  }
  void cancellingTheEepromWarningLogsTheCancelAndLeavesTheTargetPowered() {
    QFETCH(QString, profile);
    QFETCH(QString, button);
    QFETCH(QString, warning);
    SimProgram ecu(profile.toLatin1().constData());
    Program& program = ecu.program;
    PressOn(program);
    QVERIFY(program.State().SerialEnabled);
    std::filesystem::path file;
    if (button == "ButtonP_ECU") {
      // A sound ECU file of this family: every record fits, so the warning is the first question.
      file = DataPath(program, "same-family.ktr");
      // Each record is sized for this ECU, external flash only when found and internal only when
      // supported, filled with 0xA5 and tagged with the ECU's own family, so no size or family
      // check stops the command before its warning.
      TUsb2bdm& usb = program.main->Usb();
      const std::vector<std::uint8_t> ext(usb.ExtFlash && usb.ExtFlash->Found ? usb.ExtFlash->Size : 0, 0xA5);
      const std::vector<std::uint8_t> intFlash(usb.Mcu && usb.Mcu->FlashSupported ? InternalImageSize(*usb.Mcu) : 0,
                                               0xA5);
      const std::vector<std::uint8_t> serial(usb.SerialSize, 0xA5);
      EcuFileContent content;
      if (!ext.empty()) content.externalFlash = std::span<const std::uint8_t>(ext);
      if (!intFlash.empty()) content.internalFlash = std::span<const std::uint8_t>(intFlash);
      content.serialEeprom = std::span<const std::uint8_t>(serial);
      content.info[info::FamilyNumber] = std::to_string(usb.Family);
      VirtualClock clock;
      QVERIFY(SaveEcuFile(file, content, clock).ok);
    } else {
      file = DataPath(program, "eeprom.e2p");
      QVERIFY(SaveFileSafely(file, std::vector<std::uint8_t>(program.main->Usb().SerialSize, 0xA5)).ok);
    }
    const auto before = std::vector<std::uint8_t>(ecu.sim->Eeprom().begin(), ecu.sim->Eeprom().end());
    program.prompts.files = {file};
    // False declines the only question, the EEPROM warning.
    program.prompts.answers = {false};
    QTest::mouseClick(program.Button(button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(program.prompts.questions.size(), 1);
    QVERIFY2(program.prompts.questions[0].startsWith(warning), qPrintable(program.prompts.questions[0]));
    // An empty line and then the cancel line close the log.
    QTRY_COMPARE(program.Log().mid(program.Log().size() - 2), QStringList({"", "Program sequence cancelled by user"}));
    // 2.5 s outlasts the delay of the automatic OFF after single commands, so one wrongly
    // scheduled would show.
    QTest::qWait(2500);  // no automatic OFF follows
    QVERIFY(!program.Log().contains("POWER OFF"));
    QVERIFY(!program.State().EcuBusy);
    QVERIFY(program.main->Usb().TargetReady);
    QVERIFY(program.Button("ButtonVccOff")->isEnabled());
    // The serial EEPROM was not touched.
    QCOMPARE(std::vector<std::uint8_t>(ecu.sim->Eeprom().begin(), ecu.sim->Eeprom().end()), before);
  }

  // Each single read with the filter its file dialog offers and its default folder under the data
  // directory.
  void theAdvancedReadsEndOkWithTheLampGreenAndOffTwoSecondsLater_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("folder");
    QTest::newRow("external") << "ButtonS_BL" << "ext.bin" << "Flash Files ( *.bin ) |*.bin" << "BIN";
    QTest::newRow("internal") << "ButtonS_555" << "int.mpc" << "Micro Files ( *.mpc ) |*.mpc" << "555";
    QTest::newRow("eeprom") << "ButtonS_Serial" << "eeprom.e2p" << "Serialprom Files ( *.e2p ) |*.e2p" << "E2P";
  }
  void theAdvancedReadsEndOkWithTheLampGreenAndOffTwoSecondsLater() {
    QFETCH(QString, button);
    QFETCH(QString, file);
    QFETCH(QString, filter);
    QFETCH(QString, folder);
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto path = DataPath(program, file.toLatin1().constData());
    program.prompts.files = {path};
    auto* lamp = program.Find<StatusLamp>("ShapeStatus");
    QTest::mouseClick(program.Button(button.toLatin1().constData()), Qt::LeftButton);
    // The green lamp marks the read done; up to 60 s allowed.
    QTRY_COMPARE_WITH_TIMEOUT(lamp->Colour(), StatusLamp::kGreen, 60000);
    QElapsedTimer sinceOk;
    sinceOk.start();
    QCOMPARE(program.Log().back(), QString("Ok"));
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().contains("POWER OFF"), 20000);
    // OFF came at least 1.5 s after Ok, slack below the two seconds.
    QVERIFY2(sinceOk.elapsed() >= 1500, qPrintable(QString::number(sinceOk.elapsed())));
    QVERIFY(InOrder(program.Log(), {"Ok", "", "Wait Please", "POWER OFF"}));
    QVERIFY(std::filesystem::file_size(path) > 0);
    QCOMPARE(QString::fromStdString(program.prompts.choices.at(0).filter), filter);
    QCOMPARE(program.prompts.choices.at(0).directory, DataPath(program, folder.toLatin1().constData()));
    // ON is offered again once OFF has run.
    QTRY_VERIFY(program.Button("ButtonVccOn")->isEnabled());
  }

  // A 1000-byte image against the Am29BL802C's 0x100000 = 1048576 bytes is refused by size before
  // the start question; the lamp stays grey and the target stays ready.
  void aWrongSizeBinIsRefusedBeforeTheQuestion() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto path = DataPath(program, "short.bin");
    QVERIFY(SaveFileSafely(path, std::vector<std::uint8_t>(1000, 0xFF)).ok);
    program.prompts.files = {path};
    program.prompts.answers = {true};
    QTest::mouseClick(program.Button("ButtonP_BL"), Qt::LeftButton);
    // The error line, then the file and its sizes.
    QTRY_COMPARE(program.Log().back(), QString::fromStdString(path.string() + ": expected 1048576 bytes, found 1000"));
    QCOMPARE(program.Log().at(program.Log().size() - 2), QString("File size error (E16)"));
    QVERIFY(program.prompts.questions.isEmpty());
    QCOMPARE(program.Find<StatusLamp>("ShapeStatus")->Colour(), StatusLamp::kGrey);
    QVERIFY(program.main->Usb().TargetReady);
  }

  // While Read ECU runs the main window refuses to close and Stop is enabled. Escape stops it, and
  // the log closes with Terminated by user, Failed, Wait Please and POWER OFF. No file and no
  // dialog follow, and the window then closes normally.
  void theWindowCannotBeClosedWhileReadEcuRunsAndStopEndsIt() {
    SimProgram ecu("family-2", true);
    Program& program = ecu.program;
    PressOn(program);
    QVERIFY(!program.Button("ButtonStop")->isEnabled());
    const auto file = DataPath(program, "stopped.ktr");
    program.prompts.files = {file};
    // Should any modal appear it would be closed; modalShown must stay 0 after the stop.
    program.prompts.onModal = [](QDialog& dialog) { dialog.close(); };
    QTest::mouseClick(program.Button("ButtonS_ECU"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!program.Log().filter(QRegularExpression("^Reading Block at")).isEmpty(), 30000);
    QVERIFY(program.State().EcuBusy);
    QVERIFY(!program.main->close());
    QVERIFY(program.main->isVisible());
    QVERIFY(program.Button("ButtonStop")->isEnabled());
    // Escape on the main window acts as Stop.
    QTest::keyClick(program.main.get(), Qt::Key_Escape);
    QVERIFY(SequenceEnds(program));
    const QStringList log = program.Log();
    QVERIFY2(InOrder(log, {"Terminated by user", "Failed", "Wait Please", "POWER OFF"}), qPrintable(log.join('\n')));
    QCOMPARE(log.back(), QString("POWER OFF"));
    QVERIFY(!std::filesystem::exists(file));
    QCOMPARE(program.prompts.modalShown, 0);  // no dialog after a stopped read
    QCOMPARE(program.main->StatusText(), QString("Read ECU: Failed"));
    QVERIFY(program.Button("ButtonVccOn")->isEnabled());
    QVERIFY(!program.Button("ButtonStop")->isEnabled());
    QVERIFY(program.main->close());
  }

  // Stop during a single internal flash read gives the same closing lines and turns the lamp red.
  void stopDuringASingleReadEndsItAndSwitchesOff() {
    SimProgram ecu("family-2", true);
    Program& program = ecu.program;
    PressOn(program);
    program.prompts.files = {DataPath(program, "int.mpc")};
    QTest::mouseClick(program.Button("ButtonS_555"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(program.Button("ButtonStop")->isEnabled(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!program.Log().filter(QRegularExpression("^Reading Block at")).isEmpty(), 30000);
    QTest::mouseClick(program.Button("ButtonStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().contains("POWER OFF"), 30000);
    QVERIFY2(InOrder(program.Log(), {"Terminated by user", "Failed", "Wait Please", "POWER OFF"}),
             qPrintable(program.Log().join('\n')));
    QCOMPARE(program.Find<StatusLamp>("ShapeStatus")->Colour(), StatusLamp::kRed);
  }

  // Options go into the current user's settings as soon as they change. Turning the EDC16 view off
  // hides Shape1 and clears edc16View in the job options.
  void theOptionsAreStoredAtOnceAndBulkEraseAsksFirst() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    auto* speed = program.Find<QSlider>("TrackBarUsb");
    speed->setFocus();
    // End moves the slider to its maximum, 60.
    QTest::keyClick(speed, Qt::Key_End);
    QCOMPARE(speed->value(), 60);
    QCOMPARE(program.settings.ReadText(SettingsScope::CurrentUser, "DozUve16Interleave").value_or(""), std::string("60"));
    auto* cript = program.Find<QCheckBox>("Edc16Cript");
    // Clicked 5 px from the left, on the box itself.
    QTest::mouseClick(cript, Qt::LeftButton, {}, QPoint(5, cript->height() / 2));
    QVERIFY(!cript->isChecked());
    QCOMPARE(program.settings.ReadText(SettingsScope::CurrentUser, "DozUve16Cript").value_or(""), std::string("0"));
    QVERIFY(program.Find("Shape1")->isHidden());
    QVERIFY(!program.main->Commands().JobOptions().edc16View);

    // The hidden bulk erase option, once set, asks before the internal flash is programmed.
    program.Find<QCheckBox>("Edc16Bulk")->setChecked(true);
    QCOMPARE(program.settings.ReadText(SettingsScope::CurrentUser, "DozUve16Bulk").value_or(""), std::string("1"));
    PressOn(program);
    const auto image = DataPath(program, "int.mpc");
    QVERIFY(SaveFileSafely(image, std::vector<std::uint8_t>(16, 0)).ok);
    program.prompts.files = {image};
    // Yes to the start question and No to the bulk erase question: the write is cancelled before
    // the 16-byte image is used.
    program.prompts.answers = {true, false};
    QTest::mouseClick(program.Button("ButtonP_555"), Qt::LeftButton);
    QCOMPARE(program.prompts.questions, QStringList({"Warning: This will start the program precedure. Continue?",
                                                     "Warning: Bulk Erase Option enabled. Continue?"}));
    QTRY_COMPARE(program.Log().back(), QString("Program sequence cancelled by user"));
  }

  // The file information dialog's Change File, report and three exports match quorix-cli on the
  // same file: its info lines and, byte for byte, the images its export writes.
  void theFileInformationDialogShowsAndExportsWhatQuorixCliDoes() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto file = DataPath(program, "golf.ktr");
    ReadEcu(program, file, [](TfrmSaveECUFile& dialog) {
      Type(dialog.Edit(info::Brand), "VW");
      PressContinue(dialog);
    });
    TfrmExportECU& dialog = *program.exportDialog;
    dialog.show();
    // Change File to the same file, as a user who opens the dialog later would.
    program.prompts.files = {file};
    QTest::mouseClick(DialogButton(dialog, "ButtonChangeFile"), Qt::LeftButton);
    // It opens where Read ECU saved last.
    QCOMPARE(program.prompts.choices.back().directory, file.parent_path());
    const CliRun info = RunCli({"info", QString::fromStdString(file.string())});
    QCOMPARE(info.status, 0);
    QCOMPARE(dialog.ReportLines(), info.lines);
    QVERIFY(dialog.EncryptionIndicatorShown());
    QCOMPARE(DialogButton(dialog, "ButtonExportAM29BL")->text(), QString("Am29BL802C"));
    QCOMPARE(DialogButton(dialog, "ButtonExport555")->text(), QString("MPC555/6 Flash"));

    // Each export pairs the dialog's button and file with quorix-cli's export option and its own
    // file, all from the same ECU file.
    const struct {
      const char* button;
      const char* mine;
      const char* cli;
      const char* option;
    } exports[] = {{"ButtonExportAM29BL", "w.bin", "c.bin", "--ext"},
                   {"ButtonExport555", "w.mpc", "c.mpc", "--int"},
                   {"ButtonExportSerial", "w.e2p", "c.e2p", "--eeprom"}};
    QStringList cliArguments{"export", QString::fromStdString(file.string())};
    for (const auto& item : exports) {
      program.prompts.messages.clear();
      program.prompts.files = {DataPath(program, item.mine)};
      QTest::mouseClick(DialogButton(dialog, item.button), Qt::LeftButton);
      QCOMPARE(program.prompts.messages, QStringList({"File Saved Successfully"}));
      cliArguments << item.option << QString::fromStdString(DataPath(program, item.cli).string());
    }
    // Read ECU's dialog, Change File's, then the exports': the file's name, then the last export's.
    QCOMPARE(program.prompts.choices.size(), size_t(5));
    // The first export proposes the ECU file's name without extension, "golf"; the later ones the
    // last exported name, "w".
    QCOMPARE(program.prompts.choices[2].proposedName, std::string("golf"));
    QCOMPARE(program.prompts.choices[3].proposedName, std::string("w"));
    QCOMPARE(program.prompts.choices[4].proposedName, std::string("w"));
    // One quorix-cli run writes all three images.
    QCOMPARE(RunCli(cliArguments).status, 0);
    for (const auto& item : exports)
      QVERIFY2(LoadWholeFile(DataPath(program, item.mine)).value() == LoadWholeFile(DataPath(program, item.cli)).value(),
               item.mine);
  }

  // A drop is taken only as one ECU file. A .bin copy, a folder named .ktr and a pair of files
  // each get their own message while the dialog keeps its file. An upper-case extension and a name
  // outside ASCII load.
  void aDroppedFileMustBeOneKtrFile() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    const auto file = ReadEcuInto(program, "drop.ktr");
    const auto bin = DataPath(program, "drop.bin");
    // Same bytes as the ECU file, so only the name tells the two apart.
    std::filesystem::copy_file(file, bin);
    std::filesystem::create_directories(DataPath(program, "folder.ktr"));
    TfrmExportECU& dialog = *program.exportDialog;
    dialog.show();
    const QStringList before = dialog.ReportLines();
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(DataPath(program, name)))); };

    Drop(dialog, {url("drop.bin")});
    Drop(dialog, {url("folder.ktr")});
    // Two files in one drop give one message and neither loads.
    Drop(dialog, {url("drop.ktr"), url("drop.bin")});
    QCOMPARE(program.prompts.messages,
             QStringList({"File not valid! (E20)\n" + Shown(bin) + ": not an ECU file",
                          "File not valid! (E20)\n" + Shown(DataPath(program, "folder.ktr")) + ": is a directory",
                          "Drag and drop only one file at a time!"}));
    QCOMPARE(dialog.ReportLines(), before);  // the dialog still shows its file, usable
    // Upper case, and a name outside ASCII (wide-character calls on Windows).
    const char* upper = "upper-caff\xc3\xa8.KTR";
    std::filesystem::rename(file, DataPath(program, upper));
    Drop(dialog, {url(upper)});
    // The same file, whichever separators Windows shows.
    const QString shown = dialog.findChild<QLineEdit*>("EditFilename")->text();
    QVERIFY2(PathFromUtf8(shown.toStdString()) == DataPath(program, upper), qPrintable(shown));
    // Save ECU Data enabled: the renamed file loaded.
    QVERIFY(DialogButton(dialog, "SaveEcuData")->isEnabled());
  }

  // Each bad choice, made by Change File or by drop, gives one message naming why, empties the
  // report and disables everything but Change File; the good file then loads again.
  void badFilesEndInTheirMessageAndLeaveTheDialogUsable() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    const auto good = ReadEcuInto(program, "good.ktr");
    auto bytes = LoadWholeFile(good).value();
    auto hostile = bytes;
    // Bytes 12 to 15 overwritten, the rest of the good file kept.
    hostile[12] = hostile[13] = hostile[14] = 0xFF;
    hostile[15] = 0x7F;
    // The first third of the good file.
    const std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3));
    QVERIFY(SaveFileSafely(DataPath(program, "hostile.ktr"), hostile).ok);
    QVERIFY(SaveFileSafely(DataPath(program, "truncated.ktr"), truncated).ok);
    QVERIFY(SaveFileSafely(DataPath(program, "text.ktr"), std::vector<std::uint8_t>(300, 'x')).ok);
    QVERIFY(SaveFileSafely(DataPath(program, "empty.ktr"), std::vector<std::uint8_t>{}).ok);
    std::filesystem::create_directories(DataPath(program, "folder.ktr"));
    TfrmExportECU& dialog = *program.exportDialog;
    dialog.show();
    // Each says what is wrong with it, chosen or dropped.
    const struct {
      const char* name;
      const char* message;
    } cases[] = {{"hostile.ktr", "File not valid! (E20)\n%1: no readable information record"},
                 {"truncated.ktr", "File not valid! (E20)\n%1: no readable information record ("},
                 {"text.ktr", "File not valid! (E20)\n%1: not an ECU file"},
                 {"empty.ktr", "File not valid! (E20)\n%1: empty file"},
                 {"gone.ktr", "File error (E15)\n%1: No such file or directory"},
                 {"folder.ktr", "File error (E15)\n%1: is a directory"}};
    for (const auto& c : cases) {
      const QString path = QString::fromStdString(PathToUtf8(DataPath(program, c.name)));
      program.prompts.messages.clear();
      program.prompts.files = {DataPath(program, c.name)};
      QTest::mouseClick(DialogButton(dialog, "ButtonChangeFile"), Qt::LeftButton);
      // The expected message starts with the native path; only its start is compared, since some
      // messages go on after it.
      const QString wanted = QString::fromLatin1(c.message).arg(path);
      QVERIFY2(program.prompts.messages.size() == 1 && program.prompts.messages[0].startsWith(wanted),
               qPrintable(program.prompts.messages.join('|')));
      // The missing file and the folder are tried only through Change File.
      if (std::string(c.name) != "folder.ktr" && std::string(c.name) != "gone.ktr") {
        program.prompts.messages.clear();
        Drop(dialog, {QUrl::fromLocalFile(path)});
        // A dropped name comes with '/' between folders on Windows too.
        const QString dropped = QString::fromLatin1(c.message).arg(Shown(DataPath(program, c.name)));
        QVERIFY2(program.prompts.messages.size() == 1 && program.prompts.messages[0].startsWith(dropped),
                 qPrintable(program.prompts.messages.join('|')));
      }
      QVERIFY2(dialog.ReportLines().isEmpty(), c.name);
      for (const char* name : {"ButtonExportAM29BL", "ButtonExport555", "ButtonExportSerial", "SaveEcuData"})
        QVERIFY2(!DialogButton(dialog, name)->isEnabled(), name);
      QVERIFY(DialogButton(dialog, "ButtonChangeFile")->isEnabled());
    }
    // Opening the hostile file left it unchanged on disk.
    QCOMPARE(LoadWholeFile(DataPath(program, "hostile.ktr")).value(), hostile);
    program.prompts.files = {good};
    QTest::mouseClick(DialogButton(dialog, "ButtonChangeFile"), Qt::LeftButton);
    QVERIFY(!dialog.ReportLines().isEmpty());
    QVERIFY(DialogButton(dialog, "SaveEcuData")->isEnabled());
  }

  // The Save ECU Data dialog opened from the file information dialog. With Original Data it shows
  // the file's typed values; with Updated Data it shows the ECU's values read-only and bold.
  // Closing saves nothing, while Continue on Updated Data writes the ECU values and the family
  // back.
  void changeFileDataThenUpdatedThenOriginalGivesBackWhatWasShown() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    const auto file = ReadEcuInto(program, "change.ktr");
    // As another program might have left it: no family, nothing marked as read from the ECU.
    EcuFileCommands& files = program.main->FileCommands();
    QVERIFY(files.LoadEcuFileInfo(file));
    // A copy of the form with no family and no field marked as read from the ECU, and a typed HW
    // number.
    EcuDataForm bare = *files.ChangeFileDataForm(false);
    bare.familyNumber = 0;
    for (const std::size_t field : kEcuMarkFields) bare.extracted[field] = false;
    bare.fields[info::EcuHw] = "typed";
    QCOMPARE(ChangeEcuFileInfo(file, bare, ecu.sim->HostClock()).status, InfoChangeStatus::Saved);

    TfrmExportECU& dialog = *program.exportDialog;
    dialog.show();
    QVERIFY(dialog.LoadEcuFileInfo(file));
    QStringList shown, updated, original;
    bool switchEnabled = false;
    program.prompts.onModal = [&](QDialog&) {
      TfrmSaveECUFile& data = *program.ecuData;
      // Updated Data must be selectable for such a file.
      switchEnabled = data.findChild<QRadioButton*>("UpdatedData")->isEnabled();
      shown = FieldsShown(data);
      // Clicked 5 px in, on the radio indicator.
      QTest::mouseClick(data.findChild<QRadioButton*>("UpdatedData"), Qt::LeftButton, {}, QPoint(5, 5));
      updated = FieldsShown(data);
      QTest::mouseClick(data.findChild<QRadioButton*>("OriginalData"), Qt::LeftButton, {}, QPoint(5, 5));
      original = FieldsShown(data);
      data.close();
    };
    QTest::mouseClick(DialogButton(dialog, "SaveEcuData"), Qt::LeftButton);
    QVERIFY(switchEnabled);
    QVERIFY(shown.contains("EditHW=typed rw"));
    QVERIFY2(updated.contains("EditHW=0281012113 ro bold"), qPrintable(updated.join('\n')));
    // Back on Original Data every field is as first shown.
    QCOMPARE(original, shown);
    QCOMPARE(FieldsOf(file)[info::EcuHw], std::string("typed"));  // closed without saving

    // Save Data writes the change and the dialog shows the file as it is now.
    program.prompts.onModal = [&](QDialog&) {
      TfrmSaveECUFile& data = *program.ecuData;
      data.Edit(info::Brand)->clear();
      Type(data.Edit(info::Brand), "Cupra");
      QTest::mouseClick(data.findChild<QRadioButton*>("UpdatedData"), Qt::LeftButton, {}, QPoint(5, 5));
      PressContinue(data);
    };
    QTest::mouseClick(DialogButton(dialog, "SaveEcuData"), Qt::LeftButton);
    const InfoFields saved = FieldsOf(file);
    QCOMPARE(saved[info::Brand], std::string("Cupra"));
    QCOMPARE(saved[info::FamilyNumber], std::string("2"));
    // The ECU's HW number is stored with its mark again.
    QCOMPARE(saved[info::EcuHw], std::string("0281012113$$$01"));
    QVERIFY(dialog.ReportLines().contains("Brand:   Cupra"));
  }

  // Get Info From copies another file's typed customer fields into the dialog but keeps the values
  // read from this ECU, and the saved file is marked modified.
  void getInfoFromTakesAnotherFilesCustomerButNotTheEcuValues() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto first = DataPath(program, "first.ktr");
    ReadEcu(program, first, [](TfrmSaveECUFile& dialog) {
      Type(dialog.Edit(info::Brand), "Audi");
      Type(dialog.Edit(info::CustomerSurname), "Rossi");
      PressContinue(dialog);
    });
    PressOn(program);
    const auto second = DataPath(program, "second.ktr");
    // The first answer is Read ECU's save target; the second is the file Get Info reads.
    program.prompts.files = {second, first};
    QString hwShown;
    program.prompts.onModal = [&](QDialog& dialog) {
      if (&dialog != program.ecuData) return;
      QTest::mouseClick(DialogButton(*program.ecuData, "ButtonGetInfo"), Qt::LeftButton);
      hwShown = program.ecuData->Edit(info::EcuHw)->text();
      PressContinue(*program.ecuData);
    };
    QTest::mouseClick(program.Button("ButtonS_ECU"), Qt::LeftButton);
    QVERIFY(SequenceEnds(program));
    // Where the last ECU file was chosen (second.ktr, Read ECU's).
    QCOMPARE(program.prompts.choices.back().directory, std::filesystem::path(program.data.path().toStdString()));
    // The HW number shown is still the ECU's.
    QCOMPARE(hwShown, QString("0281012113"));
    const InfoFields fields = FieldsOf(second);
    QCOMPARE(fields[info::Brand], std::string("Audi"));
    QCOMPARE(fields[info::CustomerSurname], std::string("Rossi"));
    QCOMPARE(fields[info::Modified], std::string("1"));
    QCOMPARE(fields[info::EcuHw], std::string("0281012113$$$01"));
  }

  // A command started in the 2 s before the automatic OFF of a single read: the OFF is dropped
  // and the command does what it was asked, though the user takes longer in its file dialog.
  void aCommandStartedBeforeTheAutomaticOffIsNotSwitchedOffBehindItsDialog() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    program.prompts.files = {DataPath(program, "ext.bin")};
    QTest::mouseClick(program.Button("ButtonS_BL"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(program.Log().back(), QString("Ok"), 60000);
    // The read ended Ok and its OFF is still waiting.
    QVERIFY(program.main->Commands().AutomaticOffPending());

    const auto eeprom = DataPath(program, "new.e2p");
    const std::vector<std::uint8_t> image(program.main->Usb().SerialSize, 0x5A);
    QVERIFY(SaveFileSafely(eeprom, image).ok);
    program.prompts.files = {eeprom};
    program.prompts.answers = {true};
    // The file dialog stays open 3 s, past the OFF's 2 s.
    program.prompts.inFileDialog = [] { QTest::qWait(3000); };
    const qsizetype mark = program.Log().size();
    QTRY_VERIFY(program.Button("ButtonP_Serial")->isEnabled());
    QTest::mouseClick(program.Button("ButtonP_Serial"), Qt::LeftButton);
    program.prompts.inFileDialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().mid(mark).contains("Ok"), 60000);
    const QStringList log = program.Log().mid(mark);
    QVERIFY2(InOrder(log, {"Programming Serial EEPROM...", "Ok"}), qPrintable(log.join('\n')));
    // No OFF between the command's start and its Ok.
    QVERIFY2(!log.mid(0, log.indexOf("Ok")).contains("POWER OFF"), qPrintable(log.join('\n')));
    QCOMPARE(std::vector<std::uint8_t>(ecu.sim->Eeprom().begin(), ecu.sim->Eeprom().end()), image);
    // That command's own end asks for its own OFF.
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().mid(mark).contains("POWER OFF"), 20000);

    // Switched off behind the dialog all the same (OFF from elsewhere): one line, nothing done.
    PressOn(program);
    const qsizetype powered = program.Log().size();
    const auto mpc = DataPath(program, "late.mpc");
    program.prompts.files = {mpc};
    // Here the OFF comes from VccOff during the file dialog, which returns only once the program
    // is idle.
    program.prompts.inFileDialog = [&program] {
      program.main->Commands().VccOff();
      QTRY_VERIFY_WITH_TIMEOUT(program.Idle(), 20000);
    };
    QTest::mouseClick(program.Button("ButtonS_555"), Qt::LeftButton);
    program.prompts.inFileDialog = nullptr;
    // The read refuses with this one line.
    QTRY_COMPARE(program.Log().back(),
                 QString("The ECU is switched off: switch it on with ON and start the command again"));
    // Lets any late work show before checking that nothing was read or written.
    QTest::qWait(300);
    QVERIFY(!std::filesystem::exists(mpc));
    QVERIFY(program.Log().mid(powered).filter(QRegularExpression("^Reading")).isEmpty());
  }

  // What a screen reader or an automation tool does (set or insert text through the
  // accessibility interface) changes no value read from the ECU, neither shown nor saved.
  void aValueReadFromTheEcuCannotBeChangedThroughTheAccessibilityInterface() {
    // Read-only ECU values and the date ignore setText and insertText from the accessibility
    // interface. The typed Brand applies both, setText and then an insert at 0, giving "XEDITED".
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto file = DataPath(program, "a11y.ktr");
    QString hwShown, brandShown;
    ReadEcu(program, file, [&](TfrmSaveECUFile& dialog) {
      for (const std::size_t field : {info::EcuHw, info::Date, info::Brand}) {
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(dialog.Edit(field));
        // Every field, read-only ones included, offers editable text, so the calls reach the edit.
        QVERIFY(edit != nullptr && edit->editableTextInterface() != nullptr);
        edit->setText(QAccessible::Value, QStringLiteral("EDITED"));
        edit->editableTextInterface()->insertText(0, QStringLiteral("X"));
      }
      hwShown = dialog.Edit(info::EcuHw)->text();
      brandShown = dialog.Edit(info::Brand)->text();
      PressContinue(dialog);
    });
    QCOMPARE(hwShown, QString("0281012113"));
    QCOMPARE(brandShown, QString("XEDITED"));  // a field the user types into takes it
    const InfoFields fields = FieldsOf(file);
    // Saved as read, mark included.
    QCOMPARE(fields[info::EcuHw], std::string("0281012113$$$01"));
    QVERIFY(fields[info::Date].find("EDITED") == std::string::npos);
    QCOMPARE(fields[info::Brand], std::string("XEDITED"));
  }

  // After Stop during the serial EEPROM of Write ECU the log closes the run once.
  void stopDuringWriteEcuSaysFailedOnce() {
    // Write ECU stopped while it programs the serial EEPROM: exactly one Failed line, and the
    // status says Failed.
    SimProgram ecu("family-2", true);
    Program& program = ecu.program;
    const auto file = ReadEcuInto(program, "same.ktr");
    const qsizetype mark = StartWriteEcu(program, file);
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().mid(mark).contains("Programming Serial EEPROM..."), 120000);
    QTest::mouseClick(program.Button("ButtonStop"), Qt::LeftButton);
    QVERIFY(SequenceEnds(program));
    const QStringList log = program.Log().mid(mark);
    // Only the last 25 lines go into the failure message.
    const QString end = log.mid(std::max<qsizetype>(0, log.size() - 25)).join('\n');
    QVERIFY2(InOrder(log, {"Terminated by user", "Failed", "Wait Please", "POWER OFF"}), qPrintable(end));
    QCOMPARE(log.count("Failed"), 1);
    QCOMPARE(program.main->StatusText(), QString("Write ECU: Failed"));
  }

  // The hourglass while the program works on a file (loading, exporting), never over a dialog
  // or a message: the user is asked something then, nothing is waited for.
  void theHourglassShowsDuringTheWorkNotOverDialogsOrMessages() {
    // Four file operations in the dialog, recorded as events: the busy cursor is on only while the
    // program loads or exports, after the file dialog closes and before any message opens.
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    const auto file = ReadEcuInto(program, "busy.ktr");
    TfrmExportECU& dialog = *program.exportDialog;
    dialog.show();
    QVERIFY(SaveFileSafely(DataPath(program, "text.ktr"), std::vector<std::uint8_t>(300, 'x')).ok);
    // The prompts record the hourglass going on and off among the dialogs and messages.
    program.prompts.events.clear();
    // In order: Change File to the text file, Change File to the ECU file, and the external flash
    // export to w.bin.
    program.prompts.files = {DataPath(program, "text.ktr"), file, DataPath(program, "w.bin")};
    QTest::mouseClick(DialogButton(dialog, "ButtonChangeFile"), Qt::LeftButton);
    QTest::mouseClick(DialogButton(dialog, "ButtonChangeFile"), Qt::LeftButton);
    QTest::mouseClick(DialogButton(dialog, "ButtonExportAM29BL"), Qt::LeftButton);
    Drop(dialog, {QUrl::fromLocalFile(QString::fromStdString(DataPath(program, "text.ktr").string()))});
    const QStringList& events = program.prompts.events;
    QCOMPARE(events, QStringList({"file dialog", "busy", "idle", "message",  // the text file: loaded, then why not
                                  "file dialog", "busy", "idle",             // the ECU file
                                  "file dialog", "busy", "idle", "message",  // the export, then "File Saved"
                                  "busy", "idle", "message"}));              // the dropped text file
    // No override cursor is left set afterwards.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(std::filesystem::file_size(DataPath(program, "w.bin")) > 0);
  }

  // One folder per kind of file: a file chosen in any dialog of a kind is where every dialog of
  // that kind opens next, also after a restart; the other kinds keep theirs.
  void eachKindOfFileHasOneFolderKeptAcrossCommandsAndRestarts() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto images = DataPath(program, "images"), ecuFiles = DataPath(program, "ecu files");
    std::filesystem::create_directories(images);
    std::filesystem::create_directories(ecuFiles);
    // The external flash read saves under images.
    program.prompts.files = {images / "ext.bin"};
    QTest::mouseClick(program.Button("ButtonS_BL"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(program.Log().contains("POWER OFF"), 60000);
    PressOn(program);
    ReadEcu(program, ecuFiles / "golf.ktr", PressContinue);
    PressOn(program);
    // Write External Flash opens where the read saved; the internal flash still in its own.
    program.prompts.files = {std::nullopt, std::nullopt};
    QTest::mouseClick(program.Button("ButtonP_BL"), Qt::LeftButton);
    QTest::mouseClick(program.Button("ButtonP_555"), Qt::LeftButton);
    // The file information dialog: its exports and Change File by the same folders.
    TfrmExportECU& dialog = *program.exportDialog;
    dialog.show();
    program.prompts.files = {std::nullopt, std::nullopt};
    QTest::mouseClick(DialogButton(dialog, "ButtonExportAM29BL"), Qt::LeftButton);
    QTest::mouseClick(DialogButton(dialog, "ButtonChangeFile"), Qt::LeftButton);
    const auto& choices = program.prompts.choices;
    // Choices 0 and 1 are the external read and Read ECU. Choices 2 and 4 open in images though 2
    // is a write. Choice 3 keeps the internal flash's default 555 folder, and 5, Change File,
    // opens where Read ECU saved.
    QCOMPARE(choices.size(), std::size_t(6));
    QCOMPARE(choices[2].directory, images);
    QCOMPARE(choices[3].directory, DataPath(program, "555"));
    QCOMPARE(choices[4].directory, images);
    QCOMPARE(choices[5].directory, ecuFiles);

    // Started again on the same settings: the folders are still there.
    program.main->close();
    // A second main window on the same settings with a fresh data folder, so only the stored
    // folders can carry the choices over.
    ScriptedPrompts prompts(program.texts);
    QTemporaryDir data;
    const WindowContext context{ecu.sim->Device(), ecu.sim->HostClock(), program.texts, program.settings, prompts,
                                kAdapterSerialNumber, data.path().toStdString()};
    TfrmMain again(context);
    EcuFileCommands& files = again.FileCommands();
    files.ChangeFile();
    QCOMPARE(prompts.choices.back().directory, ecuFiles);
    QCOMPARE(again.Commands().Files().Folders().Folder(FileKind::ExternalFlash, FileDirection::Write), images);
    // A folder gone since: the kind's own again.
    std::filesystem::remove_all(images);
    TfrmMain third(context);
    // With images deleted, the kind falls back to BIN under the new data folder.
    QCOMPARE(third.Commands().Files().Folders().Folder(FileKind::ExternalFlash, FileDirection::Write),
             std::filesystem::path(data.path().toStdString()) / "BIN");
  }

  // Compare on the job thread, with its progress: the log's lines and the memory map tell the
  // same, nothing is erased or written, and the file is taken as Write ECU would take it.
  void compareShowsWhatWriteEcuWouldRewriteInTheLogAndOnTheMap() {
    // Compare reads the ECU and reports, per memory, what Write ECU would rewrite, without erasing
    // or writing; a file of another family is refused as Write ECU refuses it.
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    PressOn(program);
    const auto same = DataPath(program, "same.ktr");
    ReadEcu(program, same, PressContinue);
    const auto file = LoadWholeFile(same).value();
    EcuFileContent content;
    std::vector<std::uint8_t> ext, intFlash, eeprom;
    QVERIFY(ReadRecord(file, rtExternalFlash, ext) && ReadRecord(file, rtInternalFlash, intFlash) &&
            ReadRecord(file, rtSerialEeprom, eeprom));
    // 0x8010 lies in sector 3, 0x8000 to 0x1FFFF.
    ext[0x8010] ^= 0x01;        // sector 3
    intFlash[0x70004] ^= 0x01;  // the configuration block, which takes block 0 with it
    content.externalFlash = std::span<const std::uint8_t>(ext);
    content.internalFlash = std::span<const std::uint8_t>(intFlash);
    content.serialEeprom = std::span<const std::uint8_t>(eeprom);
    // The info fields, family included, come from the read file, so only the two bytes differ.
    QVERIFY(ReadInfoFields(file, content.info));
    const auto changed = DataPath(program, "changed.ktr");
    VirtualClock clock;
    QVERIFY(SaveEcuFile(changed, content, clock).ok);
    const auto extBefore = ecu.sim->ExternalImage();
    const auto intBefore = ecu.sim->InternalImage();

    PressOn(program);
    QCOMPARE(program.Button("ButtonCompare")->accessibleName(), QString("Compare the ECU with a file"));
    const qsizetype mark = program.Log().size();
    program.prompts.files = {changed};
    QTest::mouseClick(program.Button("ButtonCompare"), Qt::LeftButton);
    const QStringList status = StatusWhile(program, [&] { return SequenceEnds(program); });
    const QStringList log = program.Log().mid(mark);
    // Compare asks nothing.
    QVERIFY(program.prompts.questions.isEmpty());
    QCOMPARE(program.prompts.choices.back().filter, std::string("Quorix Files ( *.ktr ) |*.ktr"));
    QVERIFY2(InOrder(log, {"Reading Am29BL802C...", "Reading Serial EEPROM...",
                           "Compared with the ECU: " + QString::fromStdString(changed.string()),
                           "External Flash (Am29BL802C): 1 of 9 sectors differ, 1 byte",
                           "  Sector 3 at 0x00008000 (98304 bytes): 1 byte differs",
                           "Internal Flash (MPC555/6): 1 of 14 blocks differ, 1 byte",
                           "  Block 0 at 0x00000000 (32768 bytes): rewritten with the configuration block",
                           "  Configuration Block at 0x00070000 (256 bytes): 1 byte differs", "Serial EEPROM: equal",
                           "Write ECU would rewrite the sectors and blocks named above", "POWER OFF"}),
             qPrintable(log.join('\n')));
    QCOMPARE(CountFlashWrites(log), 0);
    QVERIFY(log.filter(QRegularExpression("^Programming")).isEmpty());
    QCOMPARE(ecu.sim->ExternalImage(), extBefore);
    QCOMPARE(ecu.sim->InternalImage(), intBefore);
    QCOMPARE(program.main->StatusText(), QString("Compare: Ok"));
    QVERIFY2(!status.filter(QRegularExpression("^Read MPC555/6 Flash - Memory 2 of 3 - \\d+%")).isEmpty(),
             qPrintable(status.join('\n')));

    // The map: a row per memory with the log's words, the cells Write ECU would rewrite marked.
    TfrmCompare* window = program.main->CompareWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->findChild<QLineEdit*>("EditFilename")->text(), QString::fromStdString(changed.string()));
    const MemoryMapView& map = window->Map();
    const auto& rows = map.Rows();
    QCOMPARE(rows.size(), size_t(3));
    QStringList words;
    for (const auto& row : rows) words << row.words;
    QCOMPARE(words, QStringList({"External Flash (Am29BL802C): 1 of 9 sectors differ, 1 byte",
                                 "Internal Flash (MPC555/6): 1 of 14 blocks differ, 1 byte", "Serial EEPROM: equal"}));
    // Indices of the cells of row r marked as differing.
    const auto marked = [&](std::size_t r) {
      QList<int> cells;
      for (std::size_t c = 0; c < rows[r].cells.size(); ++c)
        if (rows[r].cells[c].state == MemoryMapView::CellState::Differs) cells << int(c);
      return cells;
    };
    // Row 0 marks only sector 3.
    QCOMPARE(marked(0), QList<int>({3}));
    QCOMPARE(marked(1), QList<int>({0, 14}));  // block 0 and the configuration block
    QCOMPARE(marked(2), QList<int>());
    // grab() is not const; the rendered picture checks the cells' colours.
    const QImage picture = const_cast<MemoryMapView&>(map).grab().toImage();
    QCOMPARE(QColor(picture.pixel(map.CellRect(0, 3).center())), MemoryMapView::kDiffersColour);
    QCOMPARE(QColor(picture.pixel(map.CellRect(0, 2).center())), MemoryMapView::kEqualColour);
    QCOMPARE(QColor(picture.pixel(map.CellRect(1, 14).center())), MemoryMapView::kDiffersColour);
    QVERIFY(map.accessibleDescription().contains("Serial EEPROM: equal"));

    // Another family's file: Write ECU's refusal, nothing read.
    const auto bmw = DataPath(program, "bmw.ktr");
    EcuFileContent other;
    other.info[info::FamilyNumber] = "3";
    QVERIFY(SaveEcuFile(bmw, other, clock).ok);
    PressOn(program);
    const qsizetype refusedMark = program.Log().size();
    program.prompts.files = {bmw};
    QTest::mouseClick(program.Button("ButtonCompare"), Qt::LeftButton);
    QTRY_VERIFY(program.Idle());
    QCOMPARE(program.prompts.messages.back(),
             QString::fromStdString("Incorrect ECU File (E17)\n" + bmw.string() +
                                    ": This file was read from an ECU of another family (file: 3 EDC16 Bmw, ECU: 2 "
                                    "EDC16 Audi VW)"));
    // Nothing was read for the refused file.
    QVERIFY(program.Log().mid(refusedMark).filter(QRegularExpression("^Reading")).isEmpty());
    QVERIFY(program.State().VccOffEnabled);  // still powered, as after Write ECU's refusal
  }

  // File > Restore Previous Data...: enabled with Write ECU, named for a screen reader, and it
  // writes back the ranges a journal holds and nothing else.
  void restorePreviousDataIsAFileMenuItemThatWritesBackWhatAJournalHolds() {
    // Restore Previous Data sits in the File menu, has a screen-reader name and follows Write
    // ECU's enabled state. From a journal holding only sector 3's previous bytes it writes back
    // just that range and logs the ranges the journal lacks.
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    auto* restore = program.main->findChild<QAction*>("RestorePreviousData1");
    QVERIFY(restore != nullptr);
    QVERIFY(program.Find<QMenu>("File1")->actions().contains(restore));
    QVERIFY(!restore->isEnabled());
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(program.Find<QMenu>("File1"));
    QStringList names;
    // Names as a screen reader gets them from the menu's accessible children.
    for (int i = 0; i < menu->childCount(); ++i) names << menu->child(i)->text(QAccessible::Name);
    QVERIFY2(names.contains("Restore Previous Data..."), qPrintable(names.join('|')));

    PressOn(program);
    QVERIFY(restore->isEnabled());
    QCOMPARE(restore->isEnabled(), program.Button("ButtonP_ECU")->isEnabled());
    const auto read = DataPath(program, "before.ktr");
    ReadEcu(program, read, PressContinue);
    // What the ECU held before a write: sector 3 of the external flash inverted (whole 16-bit
    // words, so the chip's EDC16 wiring inverts the same bytes).
    std::vector<std::uint8_t> ext;
    QVERIFY(ReadRecord(LoadWholeFile(read).value(), rtExternalFlash, ext));
    // 0x8000 to 0x1FFFF, 0x18000 = 98304 bytes, inverted.
    for (std::uint32_t at = 0x8000; at < 0x20000; ++at) ext[at] ^= 0xFF;
    JournalHeader header;
    header.family = 2;
    header.memories = {{rtExternalFlash, static_cast<std::uint32_t>(ext.size())}};
    header.writtenFile = DataPath(program, "stage1.ktr");
    header.startTime = 1767323045;
    BackupJournal journal;
    // Create, AppendPrevious and Finish in that order make the journal, holding sector 3's
    // previous bytes at offset 0x8000.
    QVERIFY(journal.Create(DataPath(program, "backups"), header));
    QVERIFY(journal.AppendPrevious(rtExternalFlash, 0x8000, std::span<const std::uint8_t>(ext).subspan(0x8000, 0x18000)));
    QVERIFY(journal.Finish());
    const auto before = ecu.sim->ExternalImage();
    const auto intBefore = ecu.sim->InternalImage();

    PressOn(program);
    const qsizetype mark = program.Log().size();
    program.prompts.files = {journal.Path()};
    program.prompts.answers = {true};
    const qsizetype asked = program.prompts.questions.size();
    restore->trigger();
    // Disabled while the restore runs.
    QVERIFY(!restore->isEnabled());
    QVERIFY(SequenceEnds(program));
    const QStringList log = program.Log().mid(mark);
    QCOMPARE(program.prompts.choices.back().filter.find("*.journal;*.ktr") != std::string::npos, true);
    QCOMPARE(program.prompts.questions.size(), asked + 1);  // Write ECU's question, nothing more
    // The lacking ranges are the rest of the 1 MB flash: 32768 + 98304 + 917504 = 1048576.
    QVERIFY2(InOrder(log, {"Writing back: External Flash 0x00008000..0x0001FFFF (98304 bytes)",
                           "Incomplete backup, it lacks: External Flash 0x00000000..0x00007FFF (32768 bytes), "
                           "0x00020000..0x000FFFFF (917504 bytes)",
                           "POWER OFF"}),
             qPrintable(log.join('\n')));
    QCOMPARE(program.main->StatusText(), QString("Restore Previous Data: Ok"));
    const auto after = ecu.sim->ExternalImage();
    QCOMPARE(after.size(), before.size());
    // Each byte of sector 3 is inverted relative to before and every other byte unchanged.
    for (std::size_t at = 0; at < after.size(); ++at)
      if ((after[at] ^ before[at]) != (at >= 0x8000 && at < 0x20000 ? 0xFF : 0x00))
        QFAIL(qPrintable(QString("external flash byte 0x%1").arg(at, 0, 16)));
    QCOMPARE(ecu.sim->InternalImage(), intBefore);
  }

  // Keep Replaced Data is on by default and is stored as 0 as soon as it is cleared. A write then
  // says once that nothing is kept, and a new program on that setting shows the box cleared.
  void theBackupOptionIsStoredAtOnceAndAWriteSaysOnceWhenItIsOff() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    auto* keep = program.Find<QCheckBox>("KeepReplacedData");
    QVERIFY(keep->isChecked());
    QCOMPARE(keep->text(), QString("Keep the replaced data before writing"));
    QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(5, keep->height() / 2));
    QVERIFY(!keep->isChecked());
    QCOMPARE(program.settings.ReadText(SettingsScope::CurrentUser, "DozUve16Backup").value_or(""), std::string("0"));
    QVERIFY(!program.main->Commands().KeepBackup());

    PressOn(program);
    const auto same = DataPath(program, "same.ktr");
    ReadEcu(program, same, PressContinue);
    PressOn(program);
    const qsizetype mark = program.Log().size();
    program.prompts.files = {same};
    program.prompts.answers = {true};
    QTest::mouseClick(program.Button("ButtonP_ECU"), Qt::LeftButton);
    QVERIFY(SequenceEnds(program));
    QCOMPARE(program.Log().mid(mark).count("The replaced data is not kept: the backup is off"), 1);

    // A program started on these settings shows it off.
    auto another = sim::Simulator::Create("family-2");
    // A second Program seeded only with the stored backup setting.
    Program again(another->Device(), another->HostClock(), kLanguages,
                  {{"DozUve16Backup", *program.settings.ReadText(SettingsScope::CurrentUser, "DozUve16Backup")}});
    QVERIFY(!again.Find<QCheckBox>("KeepReplacedData")->isChecked());
  }

  // Each control a user works with or reads needs a name a screen reader says: its accessible name
  // or, for a button, its caption with '&' removed.
  void everyControlHasANameAScreenReaderSays() {
    SimProgram ecu("family-2");
    Program& program = ecu.program;
    // Every window of the program: what a screen reader says for each control a user works with
    // or reads (a button says its caption).
    PressOn(program);
    QStringList unnamed;
    for (QWidget* form : program.main->Forms())
      for (QWidget* control : form->findChildren<QWidget*>()) {
        const bool needsName = qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control) ||
                               qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSlider*>(control) ||
                               qobject_cast<QProgressBar*>(control) || qobject_cast<QComboBox*>(control);
        // Qt's own parts of a control (a scroll area's scroll bars, the tab bar's arrows).
        const QWidget* parent = control->parentWidget();
        // Qt names its own internal children qt_...
        if (!needsName || control->objectName().startsWith("qt_") ||
            (parent != nullptr && parent->objectName().startsWith("qt_")))
          continue;
        auto* button = qobject_cast<QAbstractButton*>(control);
        QString name = control->accessibleName();
        if (name.isEmpty() && button != nullptr) name = button->text();
        if (name.remove(QLatin1Char('&')).trimmed().isEmpty())
          unnamed << form->objectName() + "." + control->objectName() + " (" + control->metaObject()->className() + ")";
      }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    QCOMPARE(program.Find("StatusText")->accessibleName(), QString("Status"));
    QCOMPARE(program.Button("ButtonStop")->text(), QString("Stop"));

    // Qt's own file dialog, where the desktop offers none: its file name edit has a name, and the
    // save dialog proposes the name it is given.
    WindowPrompts real(program.texts, program.main.get());
    QString editName, proposed;
    // The dialog blocks, so a timer reads the edit's name and text 200 ms after it opens and then
    // rejects it.
    QTimer::singleShot(200, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        editName = edit->accessibleName();
        proposed = edit->text();
      }
      dialog->reject();
    });
    FileChoice choice;
    choice.filter = "Flash Files ( *.bin ) |*.bin";
    choice.defaultExtension = "bin";
    choice.directory = program.data.path().toStdString();
    choice.proposedName = "golf";
    // Rejected, so no file is chosen.
    QVERIFY(!real.ChooseSaveFile(choice));
    QCOMPARE(editName, QString("File name"));
    QCOMPARE(proposed, QString("golf"));
  }
};

}  // namespace quorix

// Runs the private slots as one test object; the moc include supplies the Q_OBJECT code.
QTEST_MAIN(quorix::CommandsWindowTest)
#include "CommandsWindowTest.moc"
