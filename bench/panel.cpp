// The control panel's start: from process start to the main frame's first paint, offscreen, on an empty machine and
// on one with 50 logs of 20 counters each. Each run is a process of its own that runs the panel's whole program (this
// benchmark run again as the panel: the same start-up, frame and event loop as Tevrana's main) and ends itself when
// the main frame gets its first paint event; a run whose frame was never painted, within a minute, fails.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tevrana/app/main_frame.h"
#include "Tevrana/app/tevrana_app.h"
#include "bench_support.h"
#include "platform/process.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

// Set in the environment of a run of this program that is to be the panel.
constexpr char kPanelRunVariable[] = "TEVRANA_BENCH_PANEL_RUN";
// The exit code of a panel run whose program ended without painting its frame.
constexpr int kNoPaint = 70;
constexpr std::chrono::seconds kPaintLimit{60};

bool painted = false;

// Ends the panel's event loop at the first paint event of its main frame.
class FirstPaintWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && qobject_cast<MainFrame*>(watched) != nullptr) {
      painted = true;
      QCoreApplication::quit();
    }
    return false;
  }
};

// Runs when the panel makes its application object, before anything is shown.
void watchFirstPaint() {
  if (std::getenv(kPanelRunVariable) == nullptr) return;
  QCoreApplication* app = QCoreApplication::instance();
  // Owned by the application, which goes with the program.
  app->installEventFilter(new FirstPaintWatch(app));
}
Q_COREAPP_STARTUP_FUNCTION(watchFirstPaint)

int runPanel(int argc, char** argv) {
  const int code = runTevrana(argc, argv);
  if (code != 0) return code;
  return painted ? 0 : kNoPaint;
}

void panelStart(benchmark::State& state) {
  const int logs = static_cast<int>(state.range(0));
  bench_support::ScratchDir scratch("panel");
  const auto machine = scratch.path() / "machine";
  const auto root = scratch.path() / "root";
  std::filesystem::create_directories(machine);
  std::filesystem::create_directories(root / "Temporary");
  ::setenv("TEVRANA_MACHINE_DIR", machine.c_str(), 1);
  setStringOption("", "rootDirectory", root.string());
  for (int l = 0; l < logs; ++l) {
    std::vector<std::string> counters;
    for (int c = 0; c < 20; ++c) counters.push_back("Object" + std::to_string(l) + "::Counter " + std::to_string(c));
    int result = 0;
    addLog("Log " + std::to_string(l), counters, &result);
    if (result < 0) state.SkipWithError("cannot add the logs");
  }
  platform::ProcessOptions options;
  options.environment = {"QT_QPA_PLATFORM=offscreen", std::string(kPanelRunVariable) + "=1",
                         "TEVRANA_MACHINE_DIR=" + machine.string()};
  const std::vector<std::string> argv = {platform::selfExecutablePath().string()};
  for (auto _ : state) {
    int exitCode = -1;
    const auto status = platform::runProcess(argv, options, &exitCode, kPaintLimit);
    if (status.code() == platform::kWaitTimeout) {
      state.SkipWithError("the panel's frame was not painted within a minute");
      break;
    }
    if (!status.isOk() || exitCode != 0) {
      state.SkipWithError((exitCode == kNoPaint
                               ? std::string("the panel ended without painting its frame")
                               : "the panel did not start: " + status.toString() + ", exit " + std::to_string(exitCode))
                              .c_str());
      break;
    }
  }
  ::unsetenv("TEVRANA_MACHINE_DIR");
}

}  // namespace

BENCHMARK(panelStart)->Arg(0)->Arg(50)->ArgName("logs")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (std::getenv(kPanelRunVariable) != nullptr) return runPanel(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
