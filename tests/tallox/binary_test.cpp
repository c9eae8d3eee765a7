// Runs the built tallox program the way the control panel does, once per exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"
#include "tallox/test_buffer.h"

extern char** environ;

namespace {

using tallox_test::kDefaultTableHeader;

// The full path is also passed as argv[0], which is why the expected error and usage lines begin
// with it.
const std::string kTallox = std::string(TEVRANA_ROOT_OUTPUT) + "/tallox";

using testing_support::readFile;

// The code stays -1 when the program could not be started; a run ended by signal n gives 128 + n.
struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs tallox with `arguments` on the machine directory `machine`; its standard output and error go to files.
ProgramRun runTallox(const std::filesystem::path& folder, const std::filesystem::path& machine,
                     const std::vector<std::string>& arguments) {
  // Both files are reused by every run in the same folder, so a run's output has to be read before
  // the next run starts.
  const std::filesystem::path out = folder / "stdout", err = folder / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC matters because of that reuse: without it a short message would keep the tail of a
  // longer earlier one.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {kTallox};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of `words`, so `words` must stay unchanged until the spawn;
  // the null pointer ends the list, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = {"TEVRANA_MACHINE_DIR=" + machine.string(), "LC_ALL=C"};
  for (char** e = environ; *e; ++e) {
    // rfind with position 0 is a prefix test. Dropping the inherited values leaves each of the two
    // names in the environment once, with the value set above.
    if (std::string(*e).rfind("TEVRANA_MACHINE_DIR=", 0) != 0 && std::string(*e).rfind("LC_ALL=", 0) != 0) {
      environment.push_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  ProgramRun run;
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, kTallox.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << kTallox;
  if (spawned != 0) return run;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a program killed by signal 11 gives 139, which none of the expected codes can be
  // mistaken for.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

class TalloxProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // TempDir leaves its path empty when the folder cannot be made; the paths below would then be
    // relative to the current directory.
    ASSERT_FALSE(folder_.path().empty());
    machine_ = folder_.path() / "machine";
    std::filesystem::create_directories(machine_);
    ::setenv("TEVRANA_MACHINE_DIR", machine_.c_str(), 1);
    // Two records for 1 March, at minutes 480 and 490: both bounds of fill() are included.
    tallox_test::TestBuffer buffer(10);
    buffer.fill(3, 1, 480, 490, 10);
    buffer.write(folder_.path() / "buffer");
    // The key is written in this process and read by the started program, which is given the same
    // machine directory.
    platform::Registry& registry = platform::Registry::local();
    const std::string key = collectorKeyPath();
    ASSERT_TRUE(registry.createKey(key).isOk());
    ASSERT_TRUE(registry.setDword(key, "notFirstStartFlag", 1).isOk());
    ASSERT_TRUE(registry.setDword(key, "optTimeInt", 10).isOk());
    ASSERT_TRUE(registry.setString(key, "optBufferName", (folder_.path() / "buffer").string()).isOk());
    // Header length and record size are taken from the buffer itself, because the program refuses
    // values that do not fit the file with error 41.
    ASSERT_TRUE(registry.setDword(key, "optHeadGrpOffset", static_cast<std::uint32_t>(buffer.headGrpOffset())).isOk());
    ASSERT_TRUE(registry.setDword(key, "optCollsCount", static_cast<std::uint32_t>(buffer.collsCount())).isOk());
  }

  testing_support::TempDir folder_;
  std::filesystem::path machine_;
};

// Each case is a fresh process on the same key and buffer, so the order of the cases matters only
// for the table file, which the first one alone writes.
TEST_F(TalloxProgram, ExitCodes) {
  const std::string table = (folder_.path() / "table").string();
  const std::string options = " some options are incorrect\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int code;
    std::string err;  // after "<program>: error "
  };
  // "-day 1" with "-month 3" keeps the answers free of the date the test happens to run on.
  const Case cases[] = {
      {"the control panel's header-only run", {"-day", "1", "-starttime", "24:00", "-of", table}, 0, ""},
      {"rows to standard output", {"-month", "3", "-day", "1"}, 0, ""},
      {"help", {"-help"}, 1, ""},
      {"not a number", {"-i", "x"}, 16, "16" + options},
      {"second number missing", {"-days", "3-"}, 17, "17" + options},
      {"output name missing", {"-of"}, 18, "18" + options},
      {"output cannot be opened", {"-of", (folder_.path() / "none" / "table").string()}, 19, "19" + options},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = runTallox(folder_.path(), machine_, c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err.empty() ? "" : kTallox + ": error " + c.err);
  }
  // A start time of 24:00 lies after both records, so the first case leaves a table with nothing
  // but the header.
  EXPECT_EQ(readFile(table), kDefaultTableHeader);
  // Without -of the rows go to standard output. The loop checks only the code and the error text,
  // so the output is looked at in separate runs.
  EXPECT_EQ(runTallox(folder_.path(), machine_, {"-month", "3", "-day", "1"}).out,
            kDefaultTableHeader + "480;1;480\n490;1;490\n");
  EXPECT_EQ(runTallox(folder_.path(), machine_, {"-help"}).out.rfind("usage: " + kTallox + " [options]\n", 0), 0u);
}

// The failures pile up, and each new one hides those before it. That pins the order of the
// program's checks: the settings first, then opening the buffer, then whether the sizes fit it.
TEST_F(TalloxProgram, CollectorFailures) {
  platform::Registry& registry = platform::Registry::local();
  ASSERT_TRUE(registry.setDword(collectorKeyPath(), "optCollsCount", 9).isOk());
  ProgramRun run = runTallox(folder_.path(), machine_, {});
  EXPECT_EQ(run.code, 41);
  EXPECT_EQ(run.err, kTallox + ": error 41\n");

  // The record size is still wrong here, yet the answer is 81: the missing file is noticed first.
  std::filesystem::remove(folder_.path() / "buffer");
  run = runTallox(folder_.path(), machine_, {});
  EXPECT_EQ(run.code, 81);
  EXPECT_EQ(run.err, kTallox + ": error 81 couldn't open buffer's file\n");

  ASSERT_TRUE(registry.deleteTree(collectorKeyPath()).isOk());
  run = runTallox(folder_.path(), machine_, {});
  EXPECT_EQ(run.code, 30);
  EXPECT_EQ(run.err,
            kTallox + ": error 30 couldn't load settings from registry (possibly kestrun has not been installed)\n");
}

}  // namespace
