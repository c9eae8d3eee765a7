// Registry speed as its callers meet it: the store's getOption/setOption open a key, read or write one value and
// close it again on every call, so each read here is Registry::local() plus one typed or sized read, and each
// write one value written (and flushed) in its own transaction. Runs on a machine directory of its own in the
// temporary folder. Each reports its operations per second of wall-clock time (items_per_second), which for the
// writes includes the wait for the disk.
#include "platform/registry.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"

namespace {

using platform::Registry;

const std::string kOptions = "SOFTWARE\\Tevrana";
const std::string kAnalyzer = "SOFTWARE\\Tevrana\\Internal\\Logs\\Processor(_Total)\\Zantrix rules";

void BM_ReadString(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    if (!Registry::local().getString(kOptions, "rootDirectory", &text)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadString)->UseRealTime();

// As getOption reads: a caller's buffer of 260 bytes and the type it expects.
void BM_QueryValueSized(benchmark::State& state) {
  platform::Value value;
  std::size_t needed = 0;
  for (auto _ : state) {
    if (!Registry::local().queryValueSized(kAnalyzer, "stateFileName", platform::ValueType::String, 260, &value,
                                           &needed)) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryValueSized)->UseRealTime();

void BM_ReadDword(benchmark::State& state) {
  std::uint32_t v = 0;
  for (auto _ : state) {
    if (!Registry::local().getDword(kOptions, "intervalBetweenCheckings", &v)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDword)->UseRealTime();

// A process that reads one value and ends (tevrana-reg, a parser run): a connection opened for it.
void BM_OpenConnectionAndRead(benchmark::State& state) {
  const auto file = std::filesystem::path(getenv("TEVRANA_MACHINE_DIR")) / "registry.db";
  std::string text;
  for (auto _ : state) {
    Registry registry(file);
    if (!registry.getString(kOptions, "rootDirectory", &text)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenConnectionAndRead)->UseRealTime();

void BM_WriteDword(benchmark::State& state) {
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (!Registry::local().setDword(kOptions, "launchNumber", ++n)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDword)->UseRealTime();

// setOption: create-or-open the key, then write the value, as two calls.
void BM_SetOption(benchmark::State& state) {
  std::uint32_t n = 0;
  for (auto _ : state) {
    Registry& registry = Registry::local();
    if (!registry.createKey(kOptions + "\\Interface") || !registry.setDword(kOptions + "\\Interface", "left", ++n)) {
      state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetOption)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const bench_support::ScratchDir dir("registry");
  if (dir.path().empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  ::setenv("TEVRANA_MACHINE_DIR", dir.path().c_str(), 1);
  Registry& registry = Registry::local();
  bool ready = registry.createKey(kAnalyzer).isOk();
  ready = ready && registry.setString(kOptions, "rootDirectory", "/opt/tevrana/Tevrana");
  ready = ready && registry.setDword(kOptions, "intervalBetweenCheckings", 1000);
  ready = ready && registry.setString(kAnalyzer, "stateFileName", "/opt/tevrana/Tevrana/States/Processor_rules");
  if (!ready) {
    std::fprintf(stderr, "cannot prepare the registry: %s\n", registry.openStatus().toString().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
