#include "shared/plugin_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using Call = PluginLibrary::Call;
using testing_support::eventually;
using testing_support::TempDir;
using testing_support::writeFile;

// The analyzer plug-in the system delivers serves as the library under test.
const fs::path kPlugin = fs::path(TEVRANA_ROOT_OUTPUT) / "Plugins" / "Zantrix.so";

// A table the plug-in trains on: two counters that move together over a day of minutes.
std::string table() {
  std::string text = "time;A;B\nTime;a;b\n";
  for (int m = 0; m < 600; ++m) {
    const int load = m % 3 == 0 ? 10 : 50;
    text += std::to_string(m) + ";" + std::to_string(load) + ";" + std::to_string(load * 2) + "\n";
  }
  return text;
}

TEST(PluginLibrary, LoadFailuresAndMissingExports) {
  TempDir dir;
  PluginLibrary plugin;
  EXPECT_EQ(plugin.load(dir.path() / "none.so").code(), platform::kFileNotFound);
  writeFile(dir.path() / "text.so", "not a library");
  EXPECT_EQ(plugin.load(dir.path() / "text.so").code(), platform::kInvalidData);
  EXPECT_FALSE(plugin.loaded());
  EXPECT_EQ(plugin.exports().install, nullptr);
  ProgressIndicator progress;
  int installed = 0;
  double tuned = 0;
  std::vector<char> message;
  const std::vector<RuleColumnSet>* violated = nullptr;
  int checked = 0;
  EXPECT_EQ(plugin.install("s", {}, "t", progress, &installed), Call::kMissing);
  EXPECT_EQ(plugin.tune("s", 0.5, &tuned), Call::kMissing);
  EXPECT_EQ(plugin.check("s", {}, message, &violated, &checked), Call::kMissing);
}

TEST(PluginLibrary, AMovedLibraryLeavesNothingBehind) {
  if (!fs::exists(kPlugin)) GTEST_SKIP() << "Zantrix.so is not built";
  PluginLibrary first;
  ASSERT_TRUE(first.load(kPlugin));
  PluginLibrary second(std::move(first));
  std::vector<PluginLibrary> held;
  held.push_back(std::move(second));
  // The objects moved from must not call into a library that only the last owner may unload.
  for (const PluginLibrary* old : {&first, &second}) {
    EXPECT_FALSE(old->loaded());
    EXPECT_EQ(old->exports().check, nullptr);
    std::vector<char> message(16);
    const std::vector<RuleColumnSet>* violated = nullptr;
    int score = 0;
    EXPECT_EQ(old->check("s", {}, message, &violated, &score), Call::kMissing);
  }
  ASSERT_TRUE(held.front().loaded());
  EXPECT_EQ(held.front().exports().getModuleTitle(), "Zantrix");
  held.front() = PluginLibrary();
  EXPECT_FALSE(platform::Library::isLoaded(kPlugin));
}

TEST(PluginLibrary, OneLockPerLibraryFileAroundInstallAndTune) {
  if (!fs::exists(kPlugin)) GTEST_SKIP() << "Zantrix.so is not built";
  TempDir dir;
  const auto csv = (dir.path() / "log.csv").string();
  writeFile(csv, table());
  PluginLibrary trainer;
  ASSERT_TRUE(trainer.load(kPlugin));
  // Another object, the same file spelt another way: the window thread's view of the plug-in.
  PluginLibrary window;
  ASSERT_TRUE(window.load(kPlugin.parent_path() / ".." / "Plugins" / "Zantrix.so"));
  auto params = trainer.exports().getModuleDefaultParameters("", nullptr);
  params[2].setValue(std::int32_t{5});

  const auto first = (dir.path() / "first.state").string();
  int result = -2;
  ProgressIndicator quick;
  ASSERT_EQ(trainer.install(first, params, csv, quick, &result), Call::kDone);
  ASSERT_EQ(result, 0);

  // A training paused inside install holds the library's lock.
  ProgressIndicator progress;
  progress.closeGate();
  std::atomic<int> installed{-2};
  std::atomic<int> installCall{-1};
  std::thread training([&] {
    int r = -2;
    installCall = static_cast<int>(trainer.install((dir.path() / "second.state").string(), params, csv, progress, &r));
    installed = r;
  });
  ASSERT_TRUE(eventually([&] { return progress.parkedThreads() == 1; }));
  double tuned = -2;
  EXPECT_EQ(window.tune(first, 0.4, &tuned, PluginLibrary::kWindowThreadWait), Call::kBusy);
  EXPECT_EQ(tuned, -2);
  // check takes no lock.
  std::vector<char> message(256);
  const std::vector<RuleColumnSet>* violated = nullptr;
  int score = -2;
  EXPECT_EQ(window.check(first, {0, 50, 100}, message, &violated, &score), Call::kDone);
  EXPECT_GE(score, 0);

  // A caller without a time limit waits for the training to end.
  std::atomic<int> waitedCall{-1};
  std::thread waiting([&] {
    double r = 0;
    waitedCall = static_cast<int>(window.tune(first, -1, &r));
  });
  progress.openGate();
  training.join();
  waiting.join();
  EXPECT_EQ(installCall, static_cast<int>(Call::kDone));
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(waitedCall, static_cast<int>(Call::kDone));
  EXPECT_EQ(window.tune(first, 0.4, &tuned, PluginLibrary::kWindowThreadWait), Call::kDone);
  EXPECT_EQ(tuned, 1.0);
}

}  // namespace
