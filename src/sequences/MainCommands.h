#pragma once
// The main window's commands without the window: adapter detection, ON and OFF, the report
// handler with its automatic OFF, Read ECU and Write ECU, the six single-memory commands, Clear
// Screen and the options. The window program and the command-line program both drive this one
// object; it holds the enable flags and what the window shows of them (captions, lamp,
// encryption indicator, Options tab), and asks everything modal through Prompts.
//
// Threads: every operation runs on the main thread. ReportHandler may be called from a worker
// thread (the command-line program prints there); what it touches is atomic. The window program
// posts the adapter's callbacks to its main thread and calls it there.
//
// Report lines reach the user through the adapter driver's callbacks (AdapterCallbacks): lines
// the commands log themselves go out as AppendReportLine, texts they Notify go through OnReport
// and so through ReportHandler, like the workers' texts.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"
#include "sequences/EcuDataForm.h"
#include "sequences/Prompts.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

enum class Lamp { Grey, Green, Red };

// How one command ended as far as the command itself knows.
enum class CommandResult {
  NotEnabled,  // its flag was off: "Button not enabled!" was shown
  Ignored,     // another sequence runs, the target is not ready or a worker is busy: nothing done
  Cancelled,   // a file dialog was cancelled or a question answered No
  Refused,     // the file or its size does not fit; the reason was logged or shown
  Started,     // a single-memory worker runs; its report ends with "OK" or "FAILED"
  Ok,          // Read ECU / Write ECU done
  Failed,      // Read ECU / Write ECU failed
};

enum class DetectResult { Found, RetryLater, NotFound };

// Which way ON went.
enum class OnResult {
  NotEnabled,
  Busy,             // a worker runs: the buttons were reset, nothing else
  Identified,       // family identified, target ready
  NotReady,         // family identified but the target is not ready: switched off
  Assumed,          // unknown family, the user chose one
  NoFamilyChosen,   // unknown family and nothing chosen: switched off silently
  NotIdentified,    // neither: switched off
};

// The folders the file dialogs start in, per kind of file.
struct FileDirectories {
  std::filesystem::path binRead, binWrite;  // external flash images
  std::filesystem::path mpcRead, mpcWrite;  // internal flash images ("555")
  std::filesystem::path e2pRead, e2pWrite;  // serial EEPROM images
  std::filesystem::path ktrRead, ktrWrite;  // ECU files
};

// Enable flags and what the window shows; a copy is taken by State().
struct MainState {
  bool EcuBusy = false;
  bool DetectRetried = false;
  bool VccOnEnabled = false;
  bool VccOffEnabled = false;
  bool EcuEnabled = false;
  bool ExtFlashEnabled = false;
  bool IntFlashEnabled = false;
  bool SerialEnabled = false;
  bool ClearEnabled = false;
  Lamp LampColour = Lamp::Grey;
  bool EncryptionIndicator = false;  // Shape1 + LabelEncryption on the Advanced page
  bool OptionsTabShown = true;
  bool Edc16BulkEnabled = true;
  bool Edc16Cript = false;  // the check boxes and the track bar
  bool Edc16Bulk = false;
  int UsbSpeed = 0;
  std::string ReadExtCaption, WriteExtCaption;
  std::string ReadIntCaption, WriteIntCaption;
};

// What the window does with one report (OnReport).
struct ReportAction {
  unsigned progress = 0;   // CGaugeSave
  unsigned progress2 = 0;  // CGaugeProgram
  std::optional<std::string> line;  // append to the log (already localised)
  bool startVccOffTimer = false;    // switch off 2000 ms from now (TimerVccOff)
};

class MainCommands {
public:
  // programDirectory: where the BIN, 555, E2P and KTR folders are; their defaults.
  MainCommands(TUsb2bdm& usb, SettingsStore& settings, Prompts& prompts, CommandHost& host,
               const std::filesystem::path& programDirectory = {});

  TUsb2bdm& Usb() { return usb_; }
  MainState State() const;
  const FileDirectories& Directories() const { return dirs_; }

  // Window creation: the directories (with the machine-wide overrides), the options from the
  // settings, bulk erase forced off.
  void LoadSettings();
  // The BIN, 555, E2P and KTR folders in the program's directory (existing ones are no error).
  void CreateFileDirectories();

  // One run of the detection timer. RetryLater: run again 100 ms after this returns.
  DetectResult DetectAdapter(const std::string& serialNumber = kAdapterSerialNumber);

  OnResult VccOn();
  CommandResult VccOff();

  // Each report of the adapter driver, in order. Thread-safe.
  ReportAction ReportHandler(int busy, unsigned progress, unsigned progress2, const std::string& text);
  // The last "OK" (true) or "FAILED" (false) seen by ReportHandler; nullopt before any.
  std::optional<bool> LastOutcome() const;
  void ClearLastOutcome();
  // TimerVccOff fired: OFF when it is enabled.
  void TimerVccOffFired();

  CommandResult ReadEcu();
  CommandResult WriteEcu();
  CommandResult ReadExtFlash();
  CommandResult WriteExtFlash();
  CommandResult ReadIntFlash();
  CommandResult WriteIntFlash();
  CommandResult ReadSerial();
  CommandResult WriteSerial();

  // Clear Screen: asks, then empties the log and writes the firmware line.
  CommandResult ClearScreen();

  // Options page handlers (also stored in the settings).
  void SetEdc16Cript(bool ticked);
  void SetBulkErase(bool ticked);
  void SetUsbSpeed(int position);

private:
  bool Guard(bool flag);
  bool TargetIdle() const;
  void Log(const std::string& line);
  void Changed() { host_.StateChanged(); }
  void SetLamp(Lamp lamp);
  void SetEcuBusy(bool busy);
  void ResetAdvancedButtons();
  void EnablePowered();
  void UpdateEncryptionIndicator();
  OnResult AssumeFamily();
  // Waits for WorkerDone, keeping the window alive; true when Data is not empty afterwards.
  bool WaitForWorker();
  // One memory for Read ECU: false when its worker ran and failed.
  bool ReadMemoryForEcuFile(bool (*start)(TUsb2bdm&), std::vector<std::uint8_t>& image);
  // One memory for Write ECU from the file's record: false on any failure.
  bool ProgramMemoryFromEcuFile(const std::vector<std::uint8_t>& file, std::uint16_t type, std::size_t size,
                                bool (*start)(TUsb2bdm&));
  bool SaveEcuFileFromImages(const std::vector<std::uint8_t>& ext, const std::vector<std::uint8_t>& intFlash,
                             const std::vector<std::uint8_t>& serial);
  void FillEcuDataForm(EcuDataForm& form);
  // The common steps of the six commands; a result when the command ends there.
  std::optional<CommandResult> SingleCommandBlocked(bool flag);
  CommandResult ReadSingle(bool flag, const char* filter, const char* extension, const std::filesystem::path& dir,
                           bool (*start)(TUsb2bdm&));
  // Open dialog, the file whole into Data, its name logged; a result when the command ends there.
  std::optional<CommandResult> LoadFileIntoData(bool flag, const char* filter, const std::filesystem::path& dir,
                                                std::vector<std::uint8_t>& file);
  // Logs the name, loads the file; a load failure is logged too.
  bool LoadLoggedFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
  bool ConfirmReplace(const std::filesystem::path& path);
  bool ConfirmProgramming();
  bool ConfirmSerialWarning();
  void CancelledByUser();

  TUsb2bdm& usb_;
  SettingsStore& settings_;
  Prompts& prompts_;
  CommandHost& host_;
  std::filesystem::path programDir_;
  FileDirectories dirs_;
  MainState state_;
  std::atomic<bool> ecuBusy_{false};
  std::atomic<Lamp> lamp_{Lamp::Grey};
  std::atomic<int> lastOutcome_{-1};  // -1 none, 0 FAILED, 1 OK
};

// The EDC16 option as stored: on unless the user turned it off.
bool StoredEdc16Cript(SettingsStore& settings);

}  // namespace quorix
