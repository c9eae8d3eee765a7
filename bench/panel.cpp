// The control panel's start: from process start to the main frame shown (the program ends itself once it has
// shown the frame, offscreen), on an empty machine and on one with 50 logs of 20 counters each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/process.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

std::filesystem::path panelProgram() {
  // bench/bench_panel beside Tevrana/Tevrana in the build tree.
  return platform::selfExecutablePath().parent_path().parent_path() / "Tevrana" / "Tevrana";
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
  options.environment = {"QT_QPA_PLATFORM=offscreen", "TEVRANA_QUIT_AFTER_SHOWN=1",
                         "TEVRANA_MACHINE_DIR=" + machine.string()};
  const std::vector<std::string> argv = {panelProgram().string()};
  for (auto _ : state) {
    int exitCode = -1;
    const auto status = platform::runProcess(argv, options, &exitCode);
    if (!status.isOk() || exitCode != 0) {
      state.SkipWithError(
          ("the panel did not start: " + status.toString() + ", exit " + std::to_string(exitCode)).c_str());
      break;
    }
  }
  ::unsetenv("TEVRANA_MACHINE_DIR");
}

}  // namespace

BENCHMARK(panelStart)->Arg(0)->Arg(50)->ArgName("logs")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
