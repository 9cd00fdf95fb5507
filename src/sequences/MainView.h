#pragma once
// What the main window shows of its commands: the enable flags, the lamp, the encryption
// indicator, the Options tab, the memory a sequence is at, and the Advanced page's captions. The
// commands change it on the main thread (a job posts its changes there) and tell the window
// through CommandHost::StateChanged; the lamp and the ECU-busy flag may also be read and set from
// a report on another thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "languages/Texts.h"
#include "sequences/Prompts.h"

namespace quorix {

enum class Lamp { Grey, Green, Red };

// Enable flags and what the window shows; a copy is taken by MainCommands::State().
struct MainState {
  bool SequenceRunning = false;  // a job of ON, OFF, Read ECU or Write ECU runs
  bool EcuBusy = false;
  bool DetectRetried = false;
  bool VccOnEnabled = false;
  bool VccOffEnabled = false;
  bool EcuEnabled = false;
  bool ExtFlashEnabled = false;
  bool IntFlashEnabled = false;
  bool SerialEnabled = false;
  bool ClearEnabled = false;
  // Detection has run and found no adapter: File > Detect Adapter looks again.
  bool AdapterMissing = false;
  Lamp LampColour = Lamp::Grey;
  bool EncryptionIndicator = false;  // Shape1 + LabelEncryption on the Advanced page
  bool OptionsTabShown = true;
  bool Edc16BulkEnabled = true;
  bool Edc16Cript = false;  // the check boxes and the track bar
  bool Edc16Bulk = false;
  int UsbSpeed = 0;
  bool KeepBackup = true;  // keep the replaced data before writing
  // Read ECU and Write ECU: the memory being read or programmed, by its record type
  // (rtExternalFlash, ...), as number MemoryIndex (from 1) of the MemoryCount the ECU has.
  // MemoryIndex is 0 before the first and after the sequence.
  int MemoryIndex = 0;
  int MemoryCount = 0;
  std::uint16_t MemoryType = 0;
  bool MemoryProgrammed = false;
  // Read ECU has read every memory and waits for the Save ECU Data dialog.
  bool EnteringEcuData = false;
};

// The Advanced page's captions: "Read Am29BL802C" after ON, "Read External Flash" otherwise.
struct AdvancedCaptions {
  std::string ReadExt, WriteExt;
  std::string ReadInt, WriteInt;
};

class MainView {
public:
  explicit MainView(CommandHost& host) : host_(host) { ResetAdvancedButtons(); }

  // Main thread: the flags to change, then Changed().
  MainState& Flags() { return state_; }
  const MainState& Flags() const { return state_; }
  void Changed() { host_.StateChanged(); }
  // A copy with the lamp and the ECU-busy flag as they are now.
  MainState Snapshot() const;

  // Main thread; a job posts its lamp change so it lands among its report lines.
  void SetLamp(Lamp lamp);
  // Any thread: the verdict a report shows.
  void ShowVerdict(Lamp lamp) { lamp_.store(lamp); }
  // Read ECU or Write ECU runs (any thread reads it).
  void SetEcuBusy(bool busy);
  bool EcuBusy() const { return ecuBusy_.load(); }

  // The Advanced page without the memories of an ECU.
  void ResetAdvancedButtons();
  // The memories ON found, with the names the captions show (empty: none found).
  void ShowExternalFlash(const std::string& name);
  void ShowMicrocontroller(const std::string& name);
  // ON succeeded: ECU commands and OFF enabled, the options locked.
  void EnablePowered();
  // In the current language (read from the language file: not for every report line).
  AdvancedCaptions Captions(const Texts& texts) const;

private:
  CommandHost& host_;
  MainState state_;
  std::atomic<bool> ecuBusy_{false};
  std::atomic<Lamp> lamp_{Lamp::Grey};
  // The names ON found for the Advanced page's captions; empty: the captions without a name.
  std::string extFlashName_, mcuName_;
};

}  // namespace quorix
