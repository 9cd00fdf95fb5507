#pragma once
// The main window: the commands and their enable state, the report log, the two gauges and the
// status lamp. It is thin: a button calls one function of MainCommands and returns; everything
// the adapter side says arrives through the one queue (AdapterEventQueue) on the main thread,
// and the enable state is MainCommands' own, shown by UpdateFromState.

#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/D2xxApi.h"
#include "platform/SettingsStore.h"
#include "sequences/MainCommands.h"
#include "sequences/RemainingTime.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;
class QWidget;

namespace quorix {

class AdapterEventQueue;
class StatusLamp;
class EcuFileCommands;
class TAboutBox;
class TfrmCompare;
class TfrmExportECU;
class TfrmSaveECUFile;
class TfrmSelectEcuFamily;
class WindowPrompts;

// What the main window is built on; all of it outlives the window.
struct WindowContext {
  D2xxApi& device;
  Clock& clock;
  Texts& texts;
  SettingsStore& settings;
  WindowPrompts& prompts;
  std::string serialNumber = kAdapterSerialNumber;
  std::filesystem::path dataDirectory;  // where the BIN, 555, E2P and KTR folders are
};

class TfrmMain final : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(const WindowContext& context, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The dialogs the program creates after the main window.
  void AttachDialogs(TAboutBox* about, TfrmSaveECUFile* ecuData, TfrmExportECU* exportDialog,
                     TfrmSelectEcuFamily* families);

  MainCommands& Commands() { return *commands_; }
  EcuFileCommands& FileCommands() { return *files_; }
  TUsb2bdm& Usb() { return *usb_; }
  // The report log's lines as shown.
  QStringList ReportLines() const;
  // Every window of the program, the main window first: the ones TranslateForm is applied to.
  QList<QWidget*> Forms() const;

  // From the queue, on the main thread.
  void ReportHandler(int busy, unsigned progress, unsigned progress2, const std::string& text);
  void AppendReportLine(const std::string& line);
  void AppendToLastReportLine(const std::string& text);
  void SetLampBlinking(bool on);
  void SetStepProgress(unsigned percent);
  void SetBusyCursor(CursorKind kind);
  bool AskFromAdapter(const std::string& text, const std::string& title);
  void UpdateFromState();
  // The verdict of the job that just ended: the status bar says how Read ECU or Write ECU ended.
  void JobEnded(const JobOutcome& outcome);
  void ClearReportLog();
  // Read ECU has written `file`: the file information dialog loads it.
  void EcuFileSaved(const std::filesystem::path& file);
  // Compare has compared every memory: its window shows the memory map.
  void EcuCompared(const EcuComparison& comparison);
  TfrmCompare* CompareWindow() const { return compare_; }
  // The automatic OFF's wait on TimerVccOff (main thread): a new wait replaces the one running.
  void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due);
  // The status bar's text: the memory Read ECU or Write ECU is at and its time left, then how the
  // sequence ended.
  QString StatusText() const;
  // Lines appended since the last flush go into the log in one edit.
  void FlushReport();

  void LanguageClick(QAction* item);
  // Every window's texts in the current language: the language file's, Qt's own (file dialogs,
  // standard buttons) and the menus' keyboard letters.
  void Retranslate();

signals:
  // Every job's verdict, as the adapter side gave it, once the job has finished everything.
  void jobFinished(bool ok);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildWindow();
  void BuildMenu();
  QWidget* BuildLeftGroup();
  QWidget* BuildRightGroup();
  void UpdateStatus();
  void SetStatus(const QString& text);
  QPushButton* AddButton(QWidget* parent, const char* name, void (TfrmMain::*handler)());
  void PaintLamp();

  void Timer1Fired();
  void ButtonVccOnClick();
  void ButtonVccOffClick();
  void ButtonClearClick();
  void ButtonExportClick();
  void ButtonS_ECUClick();
  void ButtonP_ECUClick();
  void ButtonCompareClick();
  void ButtonS_BLClick();
  void ButtonP_BLClick();
  void ButtonS_555Click();
  void ButtonP_555Click();
  void ButtonS_SerialClick();
  void ButtonP_SerialClick();
  // Stop (or Escape) while a read or write runs: the worker stops at its next block.
  void ButtonStopClick();
  void AboutClick();
  void HomePageClick();
  // File > Detect Adapter: detection again after it found none.
  void DetectAdapterClick();
  // File > Restore Previous Data...: a backup journal or backup ECU file written back.
  void RestorePreviousDataClick();

  WindowContext context_;
  std::unique_ptr<AdapterEventQueue> queue_;
  std::unique_ptr<TUsb2bdm> usb_;
  std::unique_ptr<MainCommands> commands_;
  std::unique_ptr<EcuFileCommands> files_;
  TAboutBox* about_ = nullptr;
  TfrmSaveECUFile* ecuData_ = nullptr;
  TfrmExportECU* export_ = nullptr;
  TfrmSelectEcuFamily* families_ = nullptr;
  TfrmCompare* compare_ = nullptr;  // the main window's own

  bool detectionDone_ = false;
  bool lampPhase_ = false;  // LampPhase
  bool lampBlinking_ = false;
  int reportLines_ = 0;
  QString pendingReport_;  // text still to go at the log's end
  int overrideCursors_ = 0;
  // The status bar: the memory shown, its progress and time left; the caption of the Read ECU or
  // Write ECU that runs, for the line that tells how it ended.
  int shownMemory_ = 0;
  unsigned progress_ = 0;
  RemainingTime remaining_;
  QString runningSequence_;

  QTimer* timer1_ = nullptr;
  QTimer* timerVccOff_ = nullptr;
  std::function<void()> vccOffDue_;  // what TimerVccOff runs (MainCommands' automatic OFF)
  QTimer* shapeTimer_ = nullptr;
  QPushButton* buttonVccOn_ = nullptr;
  QPushButton* buttonVccOff_ = nullptr;
  StatusLamp* shapeStatus_ = nullptr;
  QTabWidget* pageControl1_ = nullptr;
  QWidget* tabSheetOpzioni_ = nullptr;
  QPushButton* buttonS_ECU_ = nullptr;
  QPushButton* buttonP_ECU_ = nullptr;
  QPushButton* buttonCompare_ = nullptr;
  QPushButton* buttonS_BL_ = nullptr;
  QPushButton* buttonP_BL_ = nullptr;
  QPushButton* buttonS_555_ = nullptr;
  QPushButton* buttonP_555_ = nullptr;
  QPushButton* buttonS_Serial_ = nullptr;
  QPushButton* buttonP_Serial_ = nullptr;
  QWidget* shape1_ = nullptr;
  QLabel* labelEncryption_ = nullptr;
  QSlider* trackBarUsb_ = nullptr;
  QCheckBox* edc16Cript_ = nullptr;
  QCheckBox* edc16Bulk_ = nullptr;
  QCheckBox* keepReplacedData_ = nullptr;
  QPushButton* buttonClear_ = nullptr;
  QPlainTextEdit* report_ = nullptr;
  QProgressBar* gaugeProgram_ = nullptr;
  QProgressBar* gaugeSave_ = nullptr;
  QLabel* labelVersion_ = nullptr;
  QLabel* statusText_ = nullptr;
  QPushButton* buttonStop_ = nullptr;
  QMenu* languages1_ = nullptr;
  QAction* detectAdapter_ = nullptr;
  QAction* restorePreviousData_ = nullptr;
};

}  // namespace quorix
