#include "cli/DeviceCommands.h"

#include <chrono>
#include <iostream>

#include "app/QtSettingsStore.h"
#include "cli/AdapterBackend.h"
#include "cli/ConsoleUi.h"
#include "cli/Interrupts.h"
#include "languages/Texts.h"
#include "sequences/MainCommands.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::cli {

namespace {

constexpr std::uint32_t kDetectRetryMs = 100;
constexpr std::uint32_t kAutomaticOffMs = 2000;

// The single-memory commands return once their worker runs: wait for its end, then for the
// automatic OFF its "OK" or "FAILED" asked for.
int FinishSingleCommand(CommandResult started, MainCommands& commands, ConsoleUi& ui, Clock& clock) {
  if (started != CommandResult::Started) return kExitFailed;
  using namespace std::chrono_literals;
  TUsb2bdm& usb = commands.Usb();
  while (!usb.WorkerDone.WaitFor(50ms)) ui.ProcessEvents();
  if (ui.TakeVccOffRequest()) {
    clock.Sleep(kAutomaticOffMs);
    commands.TimerVccOffFired();
  }
  return commands.LastOutcome().value_or(false) ? kExitOk : kExitFailed;
}

int RunJob(const DeviceRequest& request, MainCommands& commands, ConsoleUi& ui, Clock& clock) {
  ui.SetFile(request.file);
  commands.ClearLastOutcome();
  switch (request.job) {
    case DeviceJob::Identify:
      commands.VccOff();
      return kExitOk;
    case DeviceJob::ReadEcu:
      ui.SetEcuData(request.ecuData);
      return commands.ReadEcu() == CommandResult::Ok ? kExitOk : kExitFailed;
    case DeviceJob::WriteEcu:
      return commands.WriteEcu() == CommandResult::Ok ? kExitOk : kExitFailed;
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
      const OnResult on = commands.VccOn();
      if ((on == OnResult::Identified || on == OnResult::Assumed) && !Interrupted())
        status = RunJob(request, commands, ui, backend->HostClock());
      // Whatever happened, the ECU is left switched off.
      if (commands.State().VccOffEnabled) commands.VccOff();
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
