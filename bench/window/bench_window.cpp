// The window under load, on the offscreen platform: appending 10,000 report lines through the
// queue, and the longest stall of the event loop (a 1 ms heartbeat timer) during a whole Read
// ECU on a virtual family-2 ECU. Goals: under 200 ms for the lines, under 50 ms of stall.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/TfrmMain.h"
#include "app/WindowPrompts.h"
#include "sim/boards/Simulator.h"

namespace {

using namespace quorix;

class BenchPrompts final : public WindowPrompts {
public:
  using WindowPrompts::WindowPrompts;
  std::filesystem::path file;
  void ShowMessage(const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice&) override { return file; }
  void EditEcuData(EcuDataForm&) override {}
};

struct Window {
  Window() : sim(sim::Simulator::Create("family-2")), prompts(texts) {
    prompts.file = std::filesystem::path(data.path().toStdString()) / "bench.ktr";
    const WindowContext context{sim->Device(), sim->HostClock(), texts, settings, prompts, kAdapterSerialNumber,
                                data.path().toStdString()};
    main = std::make_unique<TfrmMain>(context);
    main->show();
    Until([&] { return main->Commands().State().VccOnEnabled; });
  }
  template <class Done>
  void Until(Done done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  std::unique_ptr<sim::Simulator> sim;
  Texts texts;
  MemorySettingsStore settings;
  BenchPrompts prompts;
  QTemporaryDir data;
  std::unique_ptr<TfrmMain> main;
};

void BM_AppendTenThousandReportLines(benchmark::State& state) {
  Window window;
  for (auto _ : state) {
    window.main->ClearReportLog();
    for (int i = 0; i < 10000; ++i) window.main->Usb().ReportLine("Reading Block at: 0x" + std::to_string(i));
    window.Until([&] { return window.main->ReportLines().size() >= 10000; });
  }
  state.counters["ms_per_10000_lines"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendTenThousandReportLines)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// The longest stall of every run, for the summary.
std::vector<double> stalls;

void BM_ReadEcuLongestEventLoopStall(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Window window;
    window.main->Commands().VccOn();
    window.Until([&] { return !window.main->Commands().State().SequenceRunning; });
    state.ResumeTiming();

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    clock.start();
    heartbeat.start();
    // The job's verdict ends the wait, as the window learns it.
    QEventLoop loop;
    bool ok = false;
    QObject::connect(window.main.get(), &TfrmMain::jobFinished, &loop, [&](bool verdict) {
      ok = verdict;
      loop.quit();
    });
    if (window.main->Commands().ReadEcu() == CommandResult::Started) loop.exec();
    heartbeat.stop();
    if (!ok) state.SkipWithError("Read ECU failed");
    stalls.push_back(static_cast<double>(longest) / 1e6);
    state.counters["longest_stall_ms"] = stalls.back();
  }
}
BENCHMARK(BM_ReadEcuLongestEventLoopStall)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The simulator's worker is CPU-bound (a real adapter's waits on USB): on a machine loaded by
// other work the figures include the time the scheduler gave the rest of the machine, so the
// load is printed beside them.
void PrintStallSummary() {
  if (stalls.empty()) return;
  std::vector<double> sorted = stalls;
  std::sort(sorted.begin(), sorted.end());
  double load = -1;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  std::printf("Read ECU on family-2: longest event-loop stall per run, median %.1f ms, worst %.1f ms over %zu runs "
              "(goal < 50 ms); load average %.2f on %u cores\n",
              sorted[sorted.size() / 2], sorted.back(), sorted.size(), load, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintStallSummary();
  return 0;
}
