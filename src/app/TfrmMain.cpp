#include "app/TfrmMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AdapterEventQueue.h"
#include "app/QtTranslations.h"
#include "app/QuorixLogo.h"
#include "app/StatusLamp.h"
#include "app/TfrmCompare.h"
#include "app/TAboutBox.h"
#include "app/TfrmExportECU.h"
#include "app/TfrmSaveECUFile.h"
#include "app/TfrmSelectEcuFamily.h"
#include "app/WindowPrompts.h"
#include "app/WindowTranslation.h"
#include "app/WrappingCheckBox.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/InfoText.h"
#include "languages/FormTexts.h"
#include "platform/TextUtil.h"
#include "sequences/EcuFileCommands.h"
#include "sequences/SequenceTiming.h"

namespace quorix {

namespace {

constexpr int kClientWidth = 722;
constexpr int kClientHeight = 440;

QString Text(const std::string& text) { return QString::fromStdString(text); }

const char* const kGaugeStyle =
    "QProgressBar { border: 1px solid rgb(120, 120, 120); border-radius: 2px; background: rgb(250, 250, 250);"
    " text-align: center; color: black; }"
    "QProgressBar::chunk { background: rgb(220, 0, 0); }";

}  // namespace

TfrmMain::TfrmMain(const WindowContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
  setObjectName(QStringLiteral("frmMain"));
  BuildWindow();
  ApplyDesignedTexts(*this);

  // Window creation, in its order. The language of the texts is the caller's (IdLanguage or
  // --lang); the Languages menu marks it.
  QList<QAction*> items = BuildLanguageMenu(*languages1_, context_.texts);
  for (QAction* item : items) connect(item, &QAction::triggered, this, [this, item] { LanguageClick(item); });
  AddMenuMnemonics(*menuBar());
  labelVersion_->setText(QStringLiteral("Ver. ") + QString::fromLatin1(kProgramVersion.data(), kProgramVersion.size()));
  pageControl1_->setCurrentIndex(0);

  queue_ = std::make_unique<AdapterEventQueue>(*this);
  usb_ = std::make_unique<TUsb2bdm>(context_.device, context_.clock, context_.texts);
  usb_->SetCallbacks(queue_.get());
  commands_ = std::make_unique<MainCommands>(*usb_, context_.settings, context_.prompts, *queue_,
                                             context_.dataDirectory);
  commands_->Files().CreateFileDirectories();
  compare_ = new TfrmCompare(this);
  files_ = std::make_unique<EcuFileCommands>(*commands_, context_.prompts);

  timer1_->start();
  if (ReadNumberSetting(context_.settings, "DozUve16Maximized", 0) == 2) setWindowState(Qt::WindowMaximized);
  commands_->LoadSettings();
  UpdateFromState();
}

TfrmMain::~TfrmMain() {
  // Questions first, then the job (a memory job's worker runs on it): nothing may wait for this
  // thread once it has started to wait for the job.
  queue_->CloseQuestions();
  files_.reset();
  commands_.reset();
  usb_.reset();
  while (overrideCursors_-- > 0) QApplication::restoreOverrideCursor();
}

void TfrmMain::AttachDialogs(TAboutBox* about, TfrmSaveECUFile* ecuData, TfrmExportECU* exportDialog,
                             TfrmSelectEcuFamily* families) {
  about_ = about;
  ecuData_ = ecuData;
  export_ = exportDialog;
  families_ = families;
  context_.prompts.SetDialogs(families, ecuData);
  if (ecuData != nullptr) ecuData->Attach(files_.get(), &context_.prompts);
  if (exportDialog != nullptr) exportDialog->Attach(files_.get(), ecuData, &context_.prompts);
}

QList<QWidget*> TfrmMain::Forms() const {
  QList<QWidget*> forms{const_cast<TfrmMain*>(this), compare_};
  for (QWidget* form : std::initializer_list<QWidget*>{about_, ecuData_, export_, families_})
    if (form != nullptr) forms.append(form);
  return forms;
}

void TfrmMain::BuildWindow() {
  setWindowIcon(QuorixIcon());
  BuildMenu();
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* panel3 = new QWidget(client);
  panel3->setObjectName(QStringLiteral("Panel3"));
  panel3->setFixedHeight(56);
  panel3->setAttribute(Qt::WA_StyledBackground);
  panel3->setStyleSheet(QStringLiteral(
      "#Panel3 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(28, 30, 36), stop:1 rgb(70, 74, "
      "84)); }"));
  auto* bandLayout = new QHBoxLayout(panel3);
  bandLayout->setContentsMargins(10, 6, 10, 6);
  auto* image1 = new QuorixLogo(panel3);
  image1->setObjectName(QStringLiteral("Image1"));
  image1->setFixedSize(300, 44);
  bandLayout->addWidget(image1);
  bandLayout->addStretch();
  column->addWidget(panel3);

  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(6, 4, 6, 2);
  middle->setSpacing(6);
  middle->addWidget(BuildLeftGroup());
  middle->addWidget(BuildRightGroup(), 1);
  column->addLayout(middle, 1);

  auto* panel1 = new QWidget(client);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedHeight(22);
  auto* bottom = new QHBoxLayout(panel1);
  bottom->setContentsMargins(8, 0, 8, 2);
  labelVersion_ = new QLabel(panel1);
  labelVersion_->setObjectName(QStringLiteral("LabelVersion"));
  // The bottom band is the status bar: what Read ECU or Write ECU is at, then how it ended.
  statusText_ = new QLabel(panel1);
  statusText_->setObjectName(QStringLiteral("StatusText"));
  statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bottom->addWidget(statusText_, 1);
  bottom->addWidget(labelVersion_);
  column->addWidget(panel1);
  setCentralWidget(client);
  // A single fixed border around the fixed client area.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setSingleShot(true);
  timer1_->setInterval(static_cast<int>(kDetectRetryMs));
  connect(timer1_, &QTimer::timeout, this, &TfrmMain::Timer1Fired);
  timerVccOff_ = new QTimer(this);
  timerVccOff_->setObjectName(QStringLiteral("TimerVccOff"));
  timerVccOff_->setSingleShot(true);
  connect(timerVccOff_, &QTimer::timeout, this, [this] {
    if (vccOffDue_) vccOffDue_();
  });
  shapeTimer_ = new QTimer(this);
  shapeTimer_->setObjectName(QStringLiteral("ShapeTimer"));
  shapeTimer_->setInterval(static_cast<int>(kLampBlinkMs));
  connect(shapeTimer_, &QTimer::timeout, this, [this] {
    lampPhase_ = !lampPhase_;
    shapeStatus_->SetColour(lampPhase_ ? StatusLamp::kGrey : StatusLamp::kAmber);
  });
}

void TfrmMain::BuildMenu() {
  QMenuBar* bar = menuBar();
  auto* file1 = bar->addMenu(QString());
  file1->setObjectName(QStringLiteral("File1"));
  // Detection again, for an adapter plugged in after the start.
  detectAdapter_ = file1->addAction(QString());
  detectAdapter_->setObjectName(QStringLiteral("DetectAdapter1"));
  detectAdapter_->setEnabled(false);
  connect(detectAdapter_, &QAction::triggered, this, &TfrmMain::DetectAdapterClick);
  // Enabled with Write ECU: it writes as Write ECU does. Its text (and so the name a screen reader
  // says) is a string of the language files.
  restorePreviousData_ = file1->addAction(Text(context_.texts.GetText(strings::RestorePreviousData)));
  restorePreviousData_->setObjectName(QStringLiteral("RestorePreviousData1"));
  restorePreviousData_->setEnabled(false);
  connect(restorePreviousData_, &QAction::triggered, this, &TfrmMain::RestorePreviousDataClick);
  file1->addSeparator();
  QAction* exit1 = file1->addAction(QString());
  exit1->setObjectName(QStringLiteral("Exit1"));
  connect(exit1, &QAction::triggered, this, &QWidget::close);
  languages1_ = bar->addMenu(QString());
  languages1_->setObjectName(QStringLiteral("Languages1"));
  auto* n1 = bar->addMenu(QString());
  n1->setObjectName(QStringLiteral("N1"));
  QAction* about = n1->addAction(QString());
  about->setObjectName(QStringLiteral("Informazionisoftware1"));
  connect(about, &QAction::triggered, this, &TfrmMain::AboutClick);
  QAction* site = n1->addAction(QString());
  site->setObjectName(QStringLiteral("SitoWeb1"));
  connect(site, &QAction::triggered, this, &TfrmMain::HomePageClick);
}

QPushButton* TfrmMain::AddButton(QWidget* parent, const char* name, void (TfrmMain::*handler)()) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  // Enter presses the focused button, as Space does (a main window has no default button).
  button->setAutoDefault(true);
  connect(button, &QPushButton::clicked, this, handler);
  return button;
}

QWidget* TfrmMain::BuildLeftGroup() {
  auto* group = new QGroupBox(centralWidget());
  group->setObjectName(QStringLiteral("GroupBox2"));
  group->setFixedWidth(268);
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(6, 6, 6, 6);

  auto* powerRow = new QHBoxLayout();
  buttonVccOn_ = AddButton(group, "ButtonVccOn", &TfrmMain::ButtonVccOnClick);
  buttonVccOff_ = AddButton(group, "ButtonVccOff", &TfrmMain::ButtonVccOffClick);
  for (QPushButton* button : {buttonVccOn_, buttonVccOff_}) {
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    button->setMinimumHeight(30);
  }
  buttonVccOn_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: rgb(220, 0, 0); }"));
  buttonVccOff_->setEnabled(false);
  shapeStatus_ = new StatusLamp(group);
  shapeStatus_->setObjectName(QStringLiteral("ShapeStatus"));
  powerRow->addWidget(buttonVccOn_);
  powerRow->addWidget(buttonVccOff_);
  powerRow->addSpacing(4);
  powerRow->addWidget(shapeStatus_);
  layout->addLayout(powerRow);

  pageControl1_ = new QTabWidget(group);
  pageControl1_->setObjectName(QStringLiteral("PageControl1"));
  pageControl1_->setTabPosition(QTabWidget::West);

  auto* singleFile = new QWidget();
  singleFile->setObjectName(QStringLiteral("SingleFile"));
  auto* singleLayout = new QVBoxLayout(singleFile);
  buttonS_ECU_ = AddButton(singleFile, "ButtonS_ECU", &TfrmMain::ButtonS_ECUClick);
  buttonP_ECU_ = AddButton(singleFile, "ButtonP_ECU", &TfrmMain::ButtonP_ECUClick);
  // What Write ECU would rewrite, found without writing: beside it.
  buttonCompare_ = AddButton(singleFile, "ButtonCompare", &TfrmMain::ButtonCompareClick);
  auto* buttonExport = AddButton(singleFile, "ButtonExport", &TfrmMain::ButtonExportClick);
  for (QPushButton* button : {buttonS_ECU_, buttonP_ECU_, buttonCompare_, buttonExport}) {
    button->setMinimumHeight(34);
    singleLayout->addWidget(button);
  }
  buttonS_ECU_->setEnabled(false);
  buttonP_ECU_->setEnabled(false);
  buttonCompare_->setEnabled(false);
  singleLayout->addStretch();
  pageControl1_->addTab(singleFile, QString());

  auto* advanced = new QWidget();
  advanced->setObjectName(QStringLiteral("Advanced"));
  auto* advancedLayout = new QVBoxLayout(advanced);
  advancedLayout->setSpacing(3);
  buttonS_BL_ = AddButton(advanced, "ButtonS_BL", &TfrmMain::ButtonS_BLClick);
  buttonP_BL_ = AddButton(advanced, "ButtonP_BL", &TfrmMain::ButtonP_BLClick);
  buttonS_555_ = AddButton(advanced, "ButtonS_555", &TfrmMain::ButtonS_555Click);
  buttonP_555_ = AddButton(advanced, "ButtonP_555", &TfrmMain::ButtonP_555Click);
  buttonS_Serial_ = AddButton(advanced, "ButtonS_Serial", &TfrmMain::ButtonS_SerialClick);
  buttonP_Serial_ = AddButton(advanced, "ButtonP_Serial", &TfrmMain::ButtonP_SerialClick);
  for (QPushButton* button :
       {buttonS_BL_, buttonP_BL_, buttonS_555_, buttonP_555_, buttonS_Serial_, buttonP_Serial_}) {
    button->setEnabled(false);
    advancedLayout->addWidget(button);
  }
  // Shape1 is the red rounded box behind the white LabelEncryption.
  shape1_ = new QWidget(advanced);
  shape1_->setObjectName(QStringLiteral("Shape1"));
  shape1_->setAttribute(Qt::WA_StyledBackground);
  shape1_->setStyleSheet(QStringLiteral("#Shape1 { background: rgb(220, 0, 0); border-radius: 6px; }"));
  auto* shapeLayout = new QHBoxLayout(shape1_);
  shapeLayout->setContentsMargins(4, 2, 4, 2);
  labelEncryption_ = new QLabel(shape1_);
  labelEncryption_->setObjectName(QStringLiteral("LabelEncryption"));
  labelEncryption_->setAlignment(Qt::AlignCenter);
  labelEncryption_->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
  shapeLayout->addWidget(labelEncryption_);
  advancedLayout->addWidget(shape1_);
  advancedLayout->addStretch();
  pageControl1_->addTab(advanced, QString());

  tabSheetOpzioni_ = new QWidget();
  tabSheetOpzioni_->setObjectName(QStringLiteral("TabSheetOpzioni"));
  auto* optionsLayout = new QVBoxLayout(tabSheetOpzioni_);
  auto* groupBoxUsb = new QGroupBox(tabSheetOpzioni_);
  groupBoxUsb->setObjectName(QStringLiteral("GroupBoxUSB"));
  auto* usbLayout = new QGridLayout(groupBoxUsb);
  trackBarUsb_ = new QSlider(Qt::Horizontal, groupBoxUsb);
  trackBarUsb_->setObjectName(QStringLiteral("TrackBarUsb"));
  trackBarUsb_->setRange(0, 60);
  trackBarUsb_->setTickInterval(10);
  trackBarUsb_->setTickPosition(QSlider::TicksBelow);
  trackBarUsb_->setPageStep(10);
  auto* labelFast = new QLabel(groupBoxUsb);
  labelFast->setObjectName(QStringLiteral("LabelFast"));
  auto* labelSlow = new QLabel(groupBoxUsb);
  labelSlow->setObjectName(QStringLiteral("LabelSlow"));
  usbLayout->addWidget(trackBarUsb_, 0, 0, 1, 2);
  usbLayout->addWidget(labelFast, 1, 0, Qt::AlignLeft);
  usbLayout->addWidget(labelSlow, 1, 1, Qt::AlignRight);
  edc16Cript_ = new WrappingCheckBox(tabSheetOpzioni_);
  edc16Cript_->setObjectName(QStringLiteral("Edc16Cript"));
  edc16Bulk_ = new WrappingCheckBox(tabSheetOpzioni_);
  edc16Bulk_->setObjectName(QStringLiteral("Edc16Bulk"));
  edc16Bulk_->setVisible(false);
  keepReplacedData_ = new WrappingCheckBox(tabSheetOpzioni_);
  keepReplacedData_->setObjectName(QStringLiteral("KeepReplacedData"));
  optionsLayout->addWidget(groupBoxUsb);
  optionsLayout->addWidget(edc16Cript_);
  optionsLayout->addWidget(edc16Bulk_);
  optionsLayout->addWidget(keepReplacedData_);
  optionsLayout->addStretch();
  pageControl1_->addTab(tabSheetOpzioni_, QString());
  connect(trackBarUsb_, &QSlider::valueChanged, this, [this](int position) { commands_->SetUsbSpeed(position); });
  connect(edc16Cript_, &QCheckBox::toggled, this, [this](bool ticked) { commands_->SetEdc16Cript(ticked); });
  connect(edc16Bulk_, &QCheckBox::toggled, this, [this](bool ticked) { commands_->SetBulkErase(ticked); });
  connect(keepReplacedData_, &QCheckBox::toggled, this, [this](bool ticked) { commands_->SetKeepBackup(ticked); });
  layout->addWidget(pageControl1_, 1);

  buttonClear_ = AddButton(group, "ButtonClear", &TfrmMain::ButtonClearClick);
  layout->addWidget(buttonClear_);
  return group;
}

QWidget* TfrmMain::BuildRightGroup() {
  auto* group = new QGroupBox(centralWidget());
  group->setObjectName(QStringLiteral("GroupBox3"));
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  report_ = new QPlainTextEdit(group);
  report_->setObjectName(QStringLiteral("Report"));
  report_->setReadOnly(true);
  report_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  report_->setUndoRedoEnabled(false);
  gaugeProgram_ = new QProgressBar(group);
  gaugeProgram_->setObjectName(QStringLiteral("CGaugeProgram"));
  gaugeProgram_->setRange(0, 100);
  gaugeProgram_->setValue(0);
  gaugeProgram_->setTextVisible(false);
  gaugeProgram_->setFixedHeight(9);
  gaugeSave_ = new QProgressBar(group);
  gaugeSave_->setObjectName(QStringLiteral("CGaugeSave"));
  gaugeSave_->setRange(0, 100);
  gaugeSave_->setValue(0);
  gaugeSave_->setTextVisible(true);
  gaugeSave_->setFormat(QStringLiteral("%p%"));
  gaugeSave_->setFixedHeight(18);
  for (QProgressBar* gauge : {gaugeProgram_, gaugeSave_}) gauge->setStyleSheet(QString::fromLatin1(kGaugeStyle));
  layout->addWidget(report_, 1);
  layout->addWidget(gaugeProgram_);
  // Stop sits beside the progress of what it stops; Escape does the same.
  buttonStop_ = new QPushButton(group);
  buttonStop_->setObjectName(QStringLiteral("ButtonStop"));
  buttonStop_->setEnabled(false);
  buttonStop_->setFixedHeight(22);
  buttonStop_->setAutoDefault(true);
  connect(buttonStop_, &QPushButton::clicked, this, &TfrmMain::ButtonStopClick);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TfrmMain::ButtonStopClick);
  auto* progressRow = new QHBoxLayout();
  progressRow->setSpacing(6);
  progressRow->addWidget(gaugeSave_, 1);
  progressRow->addWidget(buttonStop_);
  layout->addLayout(progressRow);
  return group;
}

// --- what the adapter side says ---

void TfrmMain::WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) {
  vccOffDue_ = std::move(due);
  timerVccOff_->start(static_cast<int>(ms));
}

void TfrmMain::ReportHandler(int busy, unsigned progress, unsigned progress2, const std::string& text) {
  const ReportAction action = commands_->ReportHandler(busy, progress, progress2, text);
  gaugeSave_->setValue(static_cast<int>(std::min(action.progress, 100u)));
  gaugeProgram_->setValue(static_cast<int>(std::min(action.progress2, 100u)));
  if (action.line) AppendReportLine(*action.line);
  PaintLamp();
  if (progress_ != action.progress) {
    progress_ = action.progress;
    UpdateStatus();
  }
}

void TfrmMain::AppendReportLine(const std::string& line) {
  if (reportLines_ > 0) pendingReport_ += QLatin1Char('\n');
  pendingReport_ += Text(line);
  ++reportLines_;
}

void TfrmMain::AppendToLastReportLine(const std::string& text) {
  pendingReport_ += Text(text);
  if (reportLines_ == 0) reportLines_ = 1;
}

void TfrmMain::FlushReport() {
  if (pendingReport_.isEmpty()) return;
  QTextCursor cursor(report_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(pendingReport_);
  pendingReport_.clear();
  report_->verticalScrollBar()->setValue(report_->verticalScrollBar()->maximum());
}

QStringList TfrmMain::ReportLines() const {
  const_cast<TfrmMain*>(this)->FlushReport();
  if (reportLines_ == 0) return {};
  return report_->toPlainText().split(QLatin1Char('\n'));
}

void TfrmMain::ClearReportLog() {
  report_->clear();
  pendingReport_.clear();
  reportLines_ = 0;
}

void TfrmMain::SetLampBlinking(bool on) {
  lampBlinking_ = on;
  // A worker runs exactly while the lamp blinks: then it can be stopped.
  buttonStop_->setEnabled(on || commands_->State().EcuBusy);
  if (on) {
    shapeTimer_->start();
  } else {
    shapeTimer_->stop();
    PaintLamp();
  }
}

void TfrmMain::PaintLamp() {
  if (lampBlinking_) return;
  switch (commands_->State().LampColour) {
    case Lamp::Grey: shapeStatus_->SetColour(StatusLamp::kGrey); break;
    case Lamp::Green: shapeStatus_->SetColour(StatusLamp::kGreen); break;
    case Lamp::Red: shapeStatus_->SetColour(StatusLamp::kRed); break;
  }
}

void TfrmMain::SetStepProgress(unsigned percent) { gaugeProgram_->setValue(static_cast<int>(std::min(percent, 100u))); }

void TfrmMain::SetBusyCursor(CursorKind kind) {
  if (kind == CursorKind::Default) {
    for (; overrideCursors_ > 0; --overrideCursors_) QApplication::restoreOverrideCursor();
    return;
  }
  const QCursor cursor(kind == CursorKind::Hourglass ? Qt::WaitCursor : Qt::BusyCursor);
  if (overrideCursors_ > 0) {
    QApplication::changeOverrideCursor(cursor);
  } else {
    QApplication::setOverrideCursor(cursor);
    ++overrideCursors_;
  }
}

bool TfrmMain::AskFromAdapter(const std::string& text, const std::string& title) {
  return context_.prompts.AskYesNo(text, title);
}

// --- the enable state ---

void TfrmMain::UpdateFromState() {
  const MainState s = commands_->State();
  // While a job runs the window is busy: its commands wait for the job's end.
  const bool idle = !s.SequenceRunning;
  // Until detection has run, ON and Clear Screen stand as designed: enabled, their flags off.
  buttonVccOn_->setEnabled((detectionDone_ ? s.VccOnEnabled : true) && idle);
  buttonClear_->setEnabled(detectionDone_ ? s.ClearEnabled : true);
  buttonVccOff_->setEnabled(s.VccOffEnabled && idle);
  buttonS_ECU_->setEnabled(s.EcuEnabled && idle);
  buttonP_ECU_->setEnabled(s.EcuEnabled && idle);
  buttonCompare_->setEnabled(s.EcuEnabled && idle);
  restorePreviousData_->setEnabled(s.EcuEnabled && idle);
  buttonS_BL_->setEnabled(s.ExtFlashEnabled && idle);
  buttonP_BL_->setEnabled(s.ExtFlashEnabled && idle);
  buttonS_555_->setEnabled(s.IntFlashEnabled && idle);
  buttonP_555_->setEnabled(s.IntFlashEnabled && idle);
  buttonS_Serial_->setEnabled(s.SerialEnabled && idle);
  buttonP_Serial_->setEnabled(s.SerialEnabled && idle);
  const AdvancedCaptions captions = commands_->Captions();
  buttonS_BL_->setText(Text(captions.ReadExt));
  buttonP_BL_->setText(Text(captions.WriteExt));
  buttonS_555_->setText(Text(captions.ReadInt));
  buttonP_555_->setText(Text(captions.WriteInt));
  shape1_->setVisible(s.EncryptionIndicator);
  labelEncryption_->setVisible(s.EncryptionIndicator);
  pageControl1_->setTabVisible(pageControl1_->indexOf(tabSheetOpzioni_), s.OptionsTabShown);
  tabSheetOpzioni_->setEnabled(idle);
  edc16Bulk_->setEnabled(s.Edc16BulkEnabled);
  buttonStop_->setEnabled(s.EcuBusy || lampBlinking_);
  detectAdapter_->setEnabled(detectionDone_ && s.AdapterMissing);
  if (s.MemoryIndex != shownMemory_) {
    shownMemory_ = s.MemoryIndex;
    progress_ = 0;
    remaining_.Restart(std::chrono::steady_clock::now());
  }
  UpdateStatus();
  {
    const QSignalBlocker blockCript(edc16Cript_), blockBulk(edc16Bulk_), blockSpeed(trackBarUsb_);
    const QSignalBlocker blockBackup(keepReplacedData_);
    edc16Cript_->setChecked(s.Edc16Cript);
    keepReplacedData_->setChecked(s.KeepBackup);
    edc16Bulk_->setChecked(s.Edc16Bulk);
    trackBarUsb_->setValue(s.UsbSpeed);
  }
  PaintLamp();
}

void TfrmMain::JobEnded(const JobOutcome& outcome) {
  const bool ok = outcome.Ok();
  emit jobFinished(ok);
  // Only Read ECU and Write ECU leave a verdict in the status bar; the other jobs say theirs in
  // the log and the lamp.
  if (runningSequence_.isEmpty()) return;
  const Texts& texts = context_.texts;
  SetStatus(runningSequence_ + QStringLiteral(": ") + Text(texts.GetText(ok ? strings::Ok : strings::Failed)));
  runningSequence_.clear();
}

void TfrmMain::UpdateStatus() {
  const MainState s = commands_->State();
  const Texts& texts = context_.texts;
  // Between the last memory and the file: the dialog the sequence waits for, no stale percentage.
  if (s.EnteringEcuData && s.EcuBusy) {
    SetStatus(runningSequence_ + QStringLiteral(" - ") + Text(texts.GetText(strings::SaveEcuData)));
    return;
  }
  if (s.MemoryIndex == 0 || !s.EcuBusy) return;
  // The memory by its command's caption: "Read Am29BL802C", "Write MPC555/6 Flash", ...
  QPushButton* command = nullptr;
  switch (s.MemoryType) {
    case rtExternalFlash: command = s.MemoryProgrammed ? buttonP_BL_ : buttonS_BL_; break;
    case rtInternalFlash: command = s.MemoryProgrammed ? buttonP_555_ : buttonS_555_; break;
    default: command = s.MemoryProgrammed ? buttonP_Serial_ : buttonS_Serial_; break;
  }
  QString text = command->text() + QStringLiteral(" - ") + Text(texts.GetText(strings::Memory)) +
                 QStringLiteral(" %1 ").arg(s.MemoryIndex) + Text(texts.GetText(strings::Of)) +
                 QStringLiteral(" %1 - %2%").arg(s.MemoryCount).arg(std::min(progress_, 100u));
  if (const auto left = remaining_.Estimate(progress_, std::chrono::steady_clock::now()))
    text += QStringLiteral(" - ") + Text(FormatRemaining(*left)) + QLatin1Char(' ') + Text(texts.GetText(strings::Left));
  SetStatus(text);
}

void TfrmMain::SetStatus(const QString& text) {
  statusText_->setText(text);
  // A screen reader finds the line by its name, "Status", and reads the text as its description.
  statusText_->setAccessibleDescription(text);
}

QString TfrmMain::StatusText() const { return statusText_->text(); }

void TfrmMain::EcuFileSaved(const std::filesystem::path& file) {
  if (export_ != nullptr) export_->LoadEcuFileInfo(file);
}

void TfrmMain::EcuCompared(const EcuComparison& comparison) { compare_->ShowComparison(comparison, context_.texts); }

// --- commands ---

void TfrmMain::Timer1Fired() {
  timer1_->stop();
  const DetectResult result = commands_->DetectAdapter(context_.serialNumber);
  if (result == DetectResult::RetryLater) {
    timer1_->start();
    return;
  }
  detectionDone_ = true;
  // What to do now, in the log where the user looks.
  if (result == DetectResult::NotFound) usb_->ReportLine(context_.texts.GetText(strings::NoAdapterHint));
  UpdateFromState();
}

void TfrmMain::DetectAdapterClick() {
  const DetectResult result = commands_->DetectAgain(context_.serialNumber);
  if (result == DetectResult::NotFound) usb_->ReportLine(context_.texts.GetText(strings::NoAdapterHint));
  UpdateFromState();
}

void TfrmMain::ButtonVccOnClick() { commands_->VccOn(); }
void TfrmMain::ButtonVccOffClick() { commands_->VccOff(); }
void TfrmMain::ButtonClearClick() { commands_->ClearScreen(); }
void TfrmMain::ButtonS_ECUClick() {
  const QString caption = buttonS_ECU_->text();
  if (commands_->ReadEcu() == CommandResult::Started) {
    runningSequence_ = caption;
    SetStatus({});
  }
}

void TfrmMain::ButtonP_ECUClick() {
  const QString caption = buttonP_ECU_->text();
  if (commands_->WriteEcu() == CommandResult::Started) {
    runningSequence_ = caption;
    SetStatus({});
  }
}

void TfrmMain::ButtonCompareClick() {
  const QString caption = buttonCompare_->text();
  if (commands_->CompareEcu() == CommandResult::Started) {
    runningSequence_ = caption;
    SetStatus({});
  }
}

void TfrmMain::RestorePreviousDataClick() {
  // The status bar's verdict names the command without its dialog's dots.
  QString caption = Text(context_.texts.GetText(strings::RestorePreviousData));
  while (caption.endsWith(QLatin1Char('.'))) caption.chop(1);
  if (commands_->RestorePreviousData() == CommandResult::Started) {
    runningSequence_ = caption;
    SetStatus({});
  }
}

void TfrmMain::ButtonStopClick() {
  if (buttonStop_->isEnabled()) commands_->Stop();
}
void TfrmMain::ButtonS_BLClick() { commands_->ReadExtFlash(); }
void TfrmMain::ButtonP_BLClick() { commands_->WriteExtFlash(); }
void TfrmMain::ButtonS_555Click() { commands_->ReadIntFlash(); }
void TfrmMain::ButtonP_555Click() { commands_->WriteIntFlash(); }
void TfrmMain::ButtonS_SerialClick() { commands_->ReadSerial(); }
void TfrmMain::ButtonP_SerialClick() { commands_->WriteSerial(); }

void TfrmMain::ButtonExportClick() {
  const MainState s = commands_->State();
  if (s.EcuBusy || s.SequenceRunning || usb_->Busy.load() != 0 || export_ == nullptr) return;
  // By the file the dialog shows, with the option as it stands now.
  export_->SetEncryptionIndicator(files_->ImageEdc16Condition());
  context_.prompts.ShowModal(*export_);
}

void TfrmMain::AboutClick() {
  if (about_ == nullptr) return;
  about_->PrepareToShow();
  context_.prompts.ShowModal(*about_);
}

void TfrmMain::HomePageClick() { context_.prompts.OpenAddress(kHomePageAddress); }

void TfrmMain::Retranslate() {
  LoadQtTranslations(context_.texts);
  for (QWidget* form : Forms()) TranslateForm(*form, context_.texts);
  restorePreviousData_->setText(Text(context_.texts.GetText(strings::RestorePreviousData)));
  AddMenuMnemonics(*menuBar());
  // The captions of the Advanced page and the status bar follow the language too.
  UpdateFromState();
}

void TfrmMain::LanguageClick(QAction* item) {
  for (QAction* other : languages1_->actions()) other->setChecked(other == item);
  const int number = item->data().toInt();
  context_.texts.SetLanguage(number);
  context_.settings.WriteDword("IdLanguage", static_cast<std::uint32_t>(number));
  Retranslate();
  context_.prompts.ShowMessage(
      context_.texts.GetText(strings::RestartAdvised));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  const MainState s = commands_->State();
  if (s.EcuBusy || s.SequenceRunning) {
    event->ignore();
    return;
  }
  const Qt::WindowStates states = windowState();
  const char* stored = states.testFlag(Qt::WindowMinimized) ? "1" : states.testFlag(Qt::WindowMaximized) ? "2" : "0";
  context_.settings.WriteText("DozUve16Maximized", stored);
  event->accept();
}

}  // namespace quorix
