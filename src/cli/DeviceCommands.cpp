#include "cli/DeviceCommands.h"

#include <chrono>
#include <iostream>

#include "app/QtSettingsStore.h"
#include "backend/AdapterBackend.h"
#include "cli/ConsoleUi.h"
#include "cli/Interrupts.h"
#include "languages/Texts.h"
#include "sequences/MainCommands.h"
#include "sequences/SequenceTiming.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::cli {

namespace {

// The single-memory commands return once their worker runs: wait for its end, then for the
// automatic OFF its "OK" or "FAILED" asked for.
int FinishSingleCommand(CommandResult started, MainCommands& commands, ConsoleUi& ui, Clock& clock) {
  if (started != CommandResult::Started) return kExitFailed;
  ui.WaitForWorker();
  if (ui.TakeVccOffRequest()) {
    clock.Sleep(kAutomaticOffMs);
    commands.TimerVccOffFired();
    ui.WaitForSequence();
  }
  return commands.LastOutcome().value_or(false) ? kExitOk : kExitFailed;
}

// Read ECU and Write ECU run as a job: wait for its end.
int FinishEcuCommand(CommandResult started, MainCommands& commands, ConsoleUi& ui) {
  if (started != CommandResult::Started) return kExitFailed;
  ui.WaitForSequence();
  return commands.LastSequenceResult() == CommandResult::Ok ? kExitOk : kExitFailed;
}

int RunJob(const DeviceRequest& request, MainCommands& commands, ConsoleUi& ui, Clock& clock) {
  ui.SetFile(request.file);
  commands.ClearLastOutcome();
  switch (request.job) {
    case DeviceJob::Identify:
      commands.VccOff();
      ui.WaitForSequence();
      return kExitOk;
    case DeviceJob::ReadEcu:
      ui.SetEcuData(request.ecuData);
      return FinishEcuCommand(commands.ReadEcu(), commands, ui);
    case DeviceJob::WriteEcu:
      return FinishEcuCommand(commands.WriteEcu(), commands, ui);
    case DeviceJob::ReadExt:
      return FinishSingleCommand(commands.ReadExtFlash(), commands, ui, clock);
    case DeviceJob::ReadInt:
      return FinishSingleCommand(commands.ReadIntFlash(), commands, ui, clock);
    case DeviceJob::ReadEeprom:
      return FinishSingleCommand(commands.ReadSerial(), commands, ui, clock);
    case DeviceJob::WriteExt:
      return FinishSingleCommand(commands.WriteExtFlash(), commands, ui, clock);
    case DeviceJob::WriteInt:
      return FinishSingleCommand(commands.WriteIntFlash(), commands, ui, clock);
    case DeviceJob::WriteEeprom:
      return FinishSingleCommand(commands.WriteSerial(), commands, ui, clock);
  }
  return kExitFailed;
}

}  // namespace

int RunDeviceCommand(const GlobalOptions& options, const DeviceRequest& request, const ProgramPlace& place) {
  std::string error;
  std::unique_ptr<AdapterBackend> backend = AdapterBackend::Create(options, error);
  if (!backend) {
    std::cerr << "quorix-cli: " << error << '\n';
    return kExitUsage;
  }
  std::unique_ptr<SettingsStore> settings = OpenSettingsStore();
  Texts texts(place.languages, LanguageOf(options, *settings));
  ConsoleUi ui(options, std::cout, std::cerr);
  CatchInterrupts();
  int status = kExitFailed;
  {
    TUsb2bdm usb(backend->Device(), backend->HostClock(), texts);
    usb.SetCallbacks(&ui);
    MainCommands commands(usb, *settings, ui, ui, place.directory);
    ui.Attach(&commands);
    commands.LoadSettings();

    DetectResult detected = commands.DetectAdapter(backend->SerialNumber());
    if (detected == DetectResult::RetryLater) {
      backend->HostClock().Sleep(kDetectRetryMs);
      detected = commands.DetectAdapter(backend->SerialNumber());
    }
    if (detected != DetectResult::Found) {
      const std::string reason = backend->LastError();
      if (!reason.empty()) ui.Message(reason);
      if (options.adapter.empty())
        ui.Message("No adapter found. Plug one in, or try a virtual ECU: --adapter sim:family-2 (see sim-profiles).");
    } else {
      OnResult on = commands.VccOn();
      if (on == OnResult::Started) {
        ui.WaitForSequence();
        on = commands.LastOnResult();
      }
      if ((on == OnResult::Identified || on == OnResult::Assumed) && !Interrupted())
        status = RunJob(request, commands, ui, backend->HostClock());
      // Whatever happened, the ECU is left switched off.
      if (commands.State().VccOffEnabled) {
        commands.VccOff();
        ui.WaitForSequence();
      }
    }
    usb.SetCallbacks(nullptr);
    ui.Attach(nullptr);
  }
  ui.Finish();
  if (!backend->Finish(error)) {
    std::cerr << "quorix-cli: " << error;
    status = kExitFailed;
  }
  return status;
}

}  // namespace quorix::cli
