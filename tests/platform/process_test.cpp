/*
 * Starts a helper program through the platform process functions and compares what the child saw
 * or returned with what was asked for. Many tests pass the helper a mode word and an output path
 * in the fixture's scratch folder, then read that file back; others look at the exit code or
 * captured output. Stdin, current folder, PATH and signal settings belong to the whole test
 * process, so tests that change them put them back. The zombie check is process-wide too: a child
 * left unreaped by one test can fail a later one. The command line tests at the end start no
 * process.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/unprivileged_child.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::ChildProcess;
using platform::ProcessOptions;
using platform::Status;

// Has to be an absolute path: tests change the current folder, start the helper in other working
// folders and link to it, and a relative link target would be resolved from the link's own folder.
const std::string kHelper = PROCESS_HELPER;

using testing_support::eventually;

using testing_support::readFile;

// The state letter of a process from /proc/<pid>/stat ('R', 'S', 'T', 'Z' ...), or 0 when it is gone.
char processState(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that ends it. In "12 (a) b) S 1" the state is two characters after that one.
  const auto close = stat.rfind(')');
  // Empty text has no ')' and so gives 0, which is no state letter.
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// Pids of our children that are zombies.
std::vector<pid_t> zombieChildren() {
  std::vector<pid_t> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // /proc also holds entries such as "meminfo"; names made of digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    const auto close = stat.rfind(')');
    // A process can end between the listing and the read, so text without a command name is
    // skipped and not treated as an error.
    if (close == std::string::npos) continue;
    // After ") " come the state and the parent pid: "7 (x) Z 5 ..." gives 'Z' and 5.
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    // Zombies of other parents are left out, so unrelated processes on the machine cannot fail a
    // test.
    if (state == 'Z' && parent == getpid()) zombies.push_back(std::stoi(name));
  }
  return zombies;
}

// Each NUL ends a word, so empty words survive: "a\0\0" gives "a" and "". Text after the last NUL
// is dropped.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

class ProcessTest : public ::testing::Test {
 protected:
  // Runs the helper to the end and returns its exit code.
  int runHelper(const std::vector<std::string>& words, const ProcessOptions& options = {}) {
    std::vector<std::string> argv{kHelper};
    argv.insert(argv.end(), words.begin(), words.end());
    // Neither an exit code nor 128 plus a signal number is negative, so -1 cannot pass for a real
    // result.
    int code = -1;
    const Status s = platform::runProcess(argv, options, &code);
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
    // in a function that returns int.
    EXPECT_TRUE(s.isOk()) << s.toString();
    return code;
  }

  // Must stay above dir_: members are initialised in the order of their declaration, and dir_ is
  // taken from this one.
  testing_support::MachineScope machine_;
  const fs::path dir_ = machine_.scratch();
};

TEST_F(ProcessTest, WordsArriveUntouched) {
  // Three of the words below would create this file if a shell expanded or ran them, so its
  // absence shows that none did.
  const std::string marker = (dir_ / "shell-ran").string();
  const std::vector<std::string> words = {"plain",
                                          "two words",
                                          "\"double\" and 'single' quotes",
                                          "$(touch " + marker + ")",
                                          "`touch " + marker + "`",
                                          "line\nbreak",
                                          "back\\slash\\",
                                          "",
                                          "*",
                                          "; touch " + marker + " | cat &",
                                          "-dash",
                                          "tab\there"};
  const fs::path out = dir_ / "argv";
  std::vector<std::string> args{"argv", out.string()};
  args.insert(args.end(), words.begin(), words.end());
  EXPECT_EQ(runHelper(args), 0);
  // Comparing whole vectors also catches a lost empty word or one split at a blank, tab or line
  // break.
  EXPECT_EQ(splitNul(readFile(out)), words);
  EXPECT_FALSE(fs::exists(marker)) << "a shell interpreted a word";
}

TEST_F(ProcessTest, DescriptorsAboveTwoAreClosed) {
  // Descriptors opened without close-on-exec, as other code of the process may leave them.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  const fs::path out = dir_ / "fds";
  EXPECT_EQ(runHelper({"fds", out.string()}), 0);
  // With 0 to 2 open here, the pipe ends and the file have numbers from 3 up, so any of them
  // reaching the child would lengthen this list.
  EXPECT_EQ(readFile(out), "0 1 2 ");
  ::close(ends[0]);
  ::close(ends[1]);
  ::close(file);
}

TEST_F(ProcessTest, StandardDescriptorsAreSetEvenWhenTheCallerClosedThem) {
  // With our own stdin closed, the pipes and /dev/null get low numbers; the child must still see 0..2 right.
  const int savedIn = ::dup(0);
  ::close(0);
  ProcessOptions options;
  options.standardInput = "through the pipe";
  std::string output;
  int code = -1;
  const Status s = platform::runProcess({kHelper, "cat"}, options, &code, std::nullopt, &output);
  ::dup2(savedIn, 0);
  ::close(savedIn);
  // Asserted after stdin is back, because a failing ASSERT leaves the test at once and later tests
  // would run without descriptor 0.
  ASSERT_TRUE(s.isOk()) << s.toString();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, "through the pipe");
}

TEST_F(ProcessTest, WorkingFolderHonoured) {
  const fs::path folder = dir_ / "work folder";
  fs::create_directory(folder);
  const fs::path out = dir_ / "cwd";
  ProcessOptions options;
  options.workingDirectory = folder;
  EXPECT_EQ(runHelper({"cwd", out.string()}, options), 0);
  // The child reports a path with symbolic links resolved, so the expected one is made canonical
  // as well.
  EXPECT_EQ(fs::path(readFile(out)), fs::canonical(folder));

  // A missing folder has to make the start itself fail, with no child left behind, and not show up
  // later as an exit code.
  options.workingDirectory = dir_ / "missing";
  ChildProcess child;
  EXPECT_EQ(platform::startProcess({kHelper, "exit", "0"}, options, &child).code(), platform::kFileNotFound);
  EXPECT_FALSE(child.running());
}

TEST_F(ProcessTest, RelativeProgramIsTakenFromTheCallersFolder) {
  const fs::path folder = dir_ / "elsewhere";
  fs::create_directory(folder);
  const fs::path saved = fs::current_path();
  fs::current_path(fs::path(kHelper).parent_path());
  ProcessOptions options;
  options.workingDirectory = folder;
  int code = -1;
  // "./name" exists in the caller's folder but not in the empty working folder. Exit code 4
  // therefore proves that the program path was settled before the child changed folder.
  const Status s = platform::runProcess({"./" + fs::path(kHelper).filename().string(), "exit", "4"}, options, &code);
  fs::current_path(saved);
  ASSERT_TRUE(s.isOk()) << s.toString();
  EXPECT_EQ(code, 4);
}

TEST_F(ProcessTest, ExitCodesAndSignals) {
  struct Case {
    std::vector<std::string> words;
    int exitCode;
  };
  // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL is 9, so 137;
  // SIGTERM is 15, so 143.
  const Case cases[] = {{{"exit", "0"}, 0},
                        {{"exit", "7"}, 7},
                        {{"exit", "255"}, 255},
                        {{"signal", std::to_string(SIGKILL)}, 128 + SIGKILL},
                        {{"signal", std::to_string(SIGTERM)}, 128 + SIGTERM},
                        {{"signal", std::to_string(SIGSEGV)}, 128 + SIGSEGV}};
  for (const auto& c : cases) EXPECT_EQ(runHelper(c.words), c.exitCode) << c.words[0] << " " << c.words[1];
  // Each run above has to collect its child before it returns, however that child ended.
  EXPECT_THAT(zombieChildren(), ::testing::IsEmpty());
}

TEST_F(ProcessTest, ProgramsThatCannotRun) {
  const fs::path notExecutable = dir_ / "data.txt";
  std::ofstream(notExecutable) << "just text\n";
  // Executable but no program and no interpreter line: a shell would run it as a script, we must not.
  const fs::path script = dir_ / "script";
  std::ofstream(script) << "touch " << (dir_ / "script-ran").string() << "\n";
  fs::permissions(script, fs::perms::owner_all);
  struct Case {
    std::vector<std::string> argv;
    int code;
  };
  // The first five are programs that cannot be found or run; the last three are malformed argument
  // lists. The length 10 is needed for the last word (3 + 1 + 6 characters), since a plain C
  // string would stop at the NUL and arrive as a valid "nul".
  const Case cases[] = {{{(dir_ / "missing").string()}, platform::kFileNotFound},
                        {{notExecutable.string()}, platform::kFileNotFound},
                        {{script.string()}, platform::kFileNotFound},
                        {{dir_.string()}, platform::kFileNotFound},
                        {{"tevrana-no-such-program-anywhere"}, platform::kFileNotFound},
                        {{}, platform::kInvalidParameter},
                        {{""}, platform::kInvalidParameter},
                        {{kHelper, std::string("nul\0inside", 10)}, platform::kInvalidParameter}};
  for (const auto& c : cases) {
    ChildProcess child;
    const Status s = platform::startProcess(c.argv, {}, &child);
    // One case has no words at all, so argv[0] may be read only after the check for empty.
    EXPECT_EQ(s.code(), c.code) << (c.argv.empty() ? "<empty>" : c.argv[0]) << ": " << s.toString();
    EXPECT_FALSE(s.message().empty());
    EXPECT_FALSE(child.running());
  }
  EXPECT_FALSE(fs::exists(dir_ / "script-ran"));
  // A start that fails after a child was created must reap that child too.
  EXPECT_THAT(zombieChildren(), ::testing::IsEmpty());
}

TEST_F(ProcessTest, StandardInputAndOutput) {
  struct Case {
    std::string input;
  };
  // Small text goes into the pipe at once; several megabytes must stream both ways without a deadlock.
  std::string large(3 << 20, '\0');
  // The pattern repeats every 23 bytes, which does not divide a power of two. A block of 4096
  // bytes shifts it by 2, so a lost or swapped block changes the text.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  // The explicit length 13 keeps the NUL and what follows it: 6 + 1 + 6 characters.
  const Case cases[] = {{""}, {"one line\n"}, {std::string("binary\0bytes\n", 13)}, {large}};
  for (const auto& c : cases) {
    ProcessOptions options;
    options.standardInput = c.input;
    std::string output;
    int code = -1;
    const Status s = platform::runProcess({kHelper, "cat"}, options, &code, std::nullopt, &output);
    ASSERT_TRUE(s.isOk()) << s.toString();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output.size(), c.input.size());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of text; the
    // size check above gives the useful hint.
    EXPECT_TRUE(output == c.input);
  }
}

TEST_F(ProcessTest, CapturedOutputLeavesStandardErrorOut) {
  ProcessOptions options;
  options.captureOutput = true;
  ChildProcess child;
  // 200000 bytes are more than the usual 64 KiB of a Linux pipe, so the child can finish only if
  // its output is read while it runs.
  ASSERT_TRUE(platform::startProcess({kHelper, "write", "200000"}, options, &child).isOk());
  ASSERT_TRUE(child.wait().isOk());
  EXPECT_EQ(child.exitCode(), 0);
  // The equality is exact: a single byte from standard error mixed in would break it.
  EXPECT_EQ(child.output(), std::string(200000, 'x'));
}

TEST_F(ProcessTest, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  // Far more than a pipe holds; the child ends without reading, so the rest of the writes meet a closed pipe.
  ProcessOptions options;
  options.standardInput = std::string(8 << 20, 'y');
  int code = -1;
  const Status s = platform::runProcess({kHelper, "exit", "3"}, options, &code);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. Reaching
  // this line at all is part of the test, and the early end must not count as a failed run.
  ASSERT_TRUE(s.isOk()) << s.toString();
  EXPECT_EQ(code, 3);
}

TEST_F(ProcessTest, EnvironmentEntries) {
  ::setenv("TEVRANA_TEST_KEPT", "kept", 1);
  ::setenv("TEVRANA_TEST_REPLACED", "old", 1);
  ::setenv("TEVRANA_TEST_REMOVED", "here", 1);
  ProcessOptions options;
  // "NAME=value" adds or replaces, a bare name removes. The value starts after the first '=', so
  // "new=er" keeps its own.
  options.environment = {"TEVRANA_TEST_ADDED=new value", "TEVRANA_TEST_REPLACED=new=er", "TEVRANA_TEST_REMOVED"};
  struct Case {
    std::string name, seen;
  };
  // The '=' in front of a value sets a variable that is present but empty apart from "<unset>".
  const Case cases[] = {{"TEVRANA_TEST_KEPT", "=kept"},
                        {"TEVRANA_TEST_ADDED", "=new value"},
                        {"TEVRANA_TEST_REPLACED", "=new=er"},
                        {"TEVRANA_TEST_REMOVED", "<unset>"}};
  for (const auto& c : cases) {
    const fs::path out = dir_ / c.name;
    EXPECT_EQ(runHelper({"env", c.name, out.string()}, options), 0);
    EXPECT_EQ(readFile(out), c.seen) << c.name;
  }
}

TEST_F(ProcessTest, ChildStartsWithDefaultSignals) {
  // What this process ignores or blocks must not leak into programs it starts.
  ::signal(SIGPIPE, SIG_IGN);
  // Ignored signals and the signal mask both survive exec, unlike handlers, so the start has to
  // reset them explicitly.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  const fs::path out = dir_ / "signals";
  EXPECT_EQ(runHelper({"signals", out.string()}), 0);
  EXPECT_EQ(readFile(out), "ignored: blocked:");
  ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
}

TEST_F(ProcessTest, WaitedAndDetachedChildrenStartAlike) {
  // A descriptor, ignored and blocked signals of ours (real-time ones too), none of which a program may get.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 0);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGRTMIN + 2, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGRTMIN + 3);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  const fs::path folder = dir_ / "work folder";
  fs::create_directory(folder);
  ProcessOptions options;
  options.workingDirectory = folder;
  struct Case {
    std::string mode, seen;
  };
  // The masks are 64 bits in hexadecimal, with signal n at bit n-1. A leaked SIGUSR2 (12 on x86)
  // would show as 0000000000000800.
  const Case cases[] = {{"fds", "0 1 2 "},
                        {"cwd", fs::canonical(folder).string()},
                        {"masks", "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"}};
  for (const bool detached : {false, true}) {
    for (const auto& c : cases) {
      // Each way of starting gets its own file; otherwise the file of the waited run would satisfy
      // the existence check of the detached one.
      const fs::path out = dir_ / (c.mode + (detached ? ".detached" : ".waited"));
      if (detached) {
        ASSERT_TRUE(platform::startDetached({kHelper, c.mode, out.string()}, options).isOk());
        // There is no handle to wait on for a detached child, so the appearance of its file is the
        // sign that it ran.
        ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
      } else {
        EXPECT_EQ(runHelper({c.mode, out.string()}, options), 0);
      }
      EXPECT_EQ(readFile(out), c.seen) << c.mode << (detached ? " detached" : " waited");
    }
  }
  ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ::signal(SIGRTMIN + 2, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  ::close(held);
}

TEST_F(ProcessTest, FolderThatCannotBeEnteredIsToldFromProgramThatCannotRun) {
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  ProcessOptions options;
  options.workingDirectory = folder;
  ChildProcess child;
  const std::vector<std::string> missing{(dir_ / "missing").string()};
  // Both ways of starting must report the same code and the same kind of message.
  for (const Status& s :
       {platform::startProcess(missing, options, &child), platform::startDetached(missing, options)}) {
    EXPECT_EQ(s.code(), platform::kFileNotFound);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(s.message().rfind("cannot run ", 0), 0u) << s.toString();
  }

  // The folder is there but may not be entered; root enters every folder, so the starter is another user.
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::none);
  // Other users need search permission on the scratch folder to reach the locked one; without it
  // they would fail a level too early.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  options.workingDirectory = locked;
  // The lambda reports through its return value: 50 when the folder is out of reach, 1 for a wrong
  // status, 2 when a child runs after all, 0 for success.
  const int code = platform_testing::runInChildAs(platform_testing::kNobody, {}, [&] {
    // F_OK needs search permission on the folders above, not on the locked folder itself, so its
    // empty permissions do not fail this check.
    if (::access(locked.c_str(), F_OK) != 0) return 50;  // a temporary folder that other users cannot reach
    ChildProcess started;
    const Status waited = platform::startProcess({kHelper, "exit", "0"}, options, &started);
    const Status detached = platform::startDetached({kHelper, "exit", "0"}, options);
    for (const Status& s : {waited, detached}) {
      if (s.code() != platform::kFileNotFound ||
          s.message().rfind("cannot enter working folder " + locked.string() + ": ", 0) != 0) {
        std::fprintf(stderr, "%s\n", s.toString().c_str());
        return 1;
      }
    }
    return started.running() ? 2 : 0;
  });
  // Given back before the skip below, which leaves the test; a folder without permissions cannot
  // be listed by an ordinary user when the scratch folder is cleared.
  fs::permissions(locked, fs::perms::owner_all);
  if (code == 50) GTEST_SKIP() << "the temporary folder is out of other users' reach";
  EXPECT_EQ(code, 0);
  EXPECT_THAT(zombieChildren(), ::testing::IsEmpty());
}

TEST_F(ProcessTest, TimeoutsKillAndReap) {
  int code = -1;
  const Status s = platform::runProcess({kHelper, "sleep"}, {}, &code, std::chrono::milliseconds(100));
  EXPECT_EQ(s.code(), platform::kWaitTimeout);
  // A child that was killed but not waited for would be listed here.
  EXPECT_THAT(zombieChildren(), ::testing::IsEmpty());

  // A wait that times out leaves the child running.
  ChildProcess child;
  ASSERT_TRUE(platform::startProcess({kHelper, "sleep"}, {}, &child).isOk());
  EXPECT_EQ(child.wait(std::chrono::milliseconds(50)).code(), platform::kWaitTimeout);
  EXPECT_TRUE(child.running());
  // However short, a wait waits: a follower that waits a millisecond at a time must not spin.
  for (int wait = 0; wait < 5; ++wait) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait(std::chrono::milliseconds(1)).code(), platform::kWaitTimeout);
    // Measured with the steady clock, so a change of the system time cannot distort the result.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
  }
  EXPECT_NE(processState(child.pid()), 0);
  ASSERT_TRUE(child.kill().isOk());
  ASSERT_TRUE(child.wait().isOk());
  EXPECT_EQ(child.exitCode(), 128 + SIGKILL);
  EXPECT_FALSE(child.running());
  // Gone, not merely ended: an unreaped child would still have an entry with state 'Z'.
  EXPECT_EQ(processState(child.pid()), 0);
}

TEST_F(ProcessTest, StopAndResume) {
  ChildProcess child;
  ASSERT_TRUE(platform::startProcess({kHelper, "sleep"}, {}, &child).isOk());
  const pid_t pid = child.pid();
  ASSERT_TRUE(child.stop().isOk());
  // The signal takes effect some time after stop() returns, so the state is polled.
  EXPECT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
  // A stopped child has not ended.
  EXPECT_EQ(child.wait(std::chrono::milliseconds(20)).code(), platform::kWaitTimeout);
  ASSERT_TRUE(child.resume().isOk());
  EXPECT_TRUE(eventually([&] { return processState(pid) != 'T'; }));
  ASSERT_TRUE(child.kill().isOk());
  ASSERT_TRUE(child.wait().isOk());
  // Once the child is reaped its pid may be given to another process, so the handle must refuse to
  // send signals. A handle that was never started refuses in the same way.
  EXPECT_EQ(child.stop().code(), platform::kInvalidHandle);
  EXPECT_EQ(child.resume().code(), platform::kInvalidHandle);
  EXPECT_EQ(ChildProcess().kill().code(), platform::kInvalidHandle);
  EXPECT_EQ(ChildProcess().wait().code(), platform::kInvalidHandle);
}

TEST_F(ProcessTest, SignalsFromAnotherThreadWhileWaiting) {
  ChildProcess child;
  ASSERT_TRUE(platform::startProcess({kHelper, "sleep"}, {}, &child).isOk());
  const pid_t pid = child.pid();
  // Starts as a failure, so an OK below can only come from the wait in the other thread.
  Status waited(platform::kInvalidHandle, "not waited");
  // This wait has no time limit and the kill below is what ends it. If waiting shut stop() or
  // kill() out, both threads would be stuck.
  std::thread waiter([&] { waited = child.wait(); });
  ASSERT_TRUE(child.stop().isOk());
  EXPECT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
  ASSERT_TRUE(child.resume().isOk());
  ASSERT_TRUE(child.kill().isOk());
  // The join must come before waited is read, since the other thread writes it.
  waiter.join();
  EXPECT_TRUE(waited.isOk()) << waited.toString();
  EXPECT_EQ(child.exitCode(), 128 + SIGKILL);
}

TEST_F(ProcessTest, AbandonedChildrenAreReaped) {
  // Kept outside the block because the handle is gone when the pid is needed.
  pid_t sleeping = -1;
  {
    ChildProcess quick, slow, moved;
    ASSERT_TRUE(platform::startProcess({kHelper, "exit", "0"}, {}, &quick).isOk());
    ASSERT_TRUE(platform::startProcess({kHelper, "sleep"}, {}, &slow).isOk());
    sleeping = slow.pid();
    ASSERT_TRUE(platform::startProcess({kHelper, "exit", "1"}, {}, &moved).isOk());
    // Assigning over a started child abandons it too.
    moved = std::move(quick);
  }
  // Succeeds only while the pid exists, so dropping a handle must not have ended and reaped a
  // child that was still running.
  ASSERT_EQ(::kill(sleeping, SIGKILL), 0);
  // No handle is left to wait with, so reaping happens out of the test's sight and is polled for.
  EXPECT_TRUE(eventually([] { return zombieChildren().empty(); }));
  EXPECT_TRUE(eventually([&] { return processState(sleeping) == 0; }));
}

TEST_F(ProcessTest, DetachedChildLeavesUs) {
  const fs::path out = dir_ / "session";
  ASSERT_TRUE(platform::startDetached({kHelper, "session", out.string()}).isOk());
  ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  std::istringstream fields(readFile(out));
  pid_t parent = 0, session = 0, self = 0;
  fields >> parent >> session >> self;
  EXPECT_NE(parent, getpid());
  EXPECT_NE(session, getsid(0));
  EXPECT_NE(self, session) << "a session leader could take a controlling terminal";
  // Checked without polling: any process of ours used on the way to the detached child must be
  // reaped by now.
  EXPECT_THAT(zombieChildren(), ::testing::IsEmpty());

  // Although nobody waits for a detached child, a program that cannot run is still reported to the
  // caller.
  EXPECT_EQ(platform::startDetached({(dir_ / "missing").string()}).code(), platform::kFileNotFound);
  ProcessOptions tooMuch;
  // 64 MiB of input is refused here, while a waited child gets its megabytes streamed.
  tooMuch.standardInput = std::string(64 << 20, 'z');
  EXPECT_EQ(platform::startDetached({kHelper, "cat"}, tooMuch).code(), platform::kInvalidParameter);
  EXPECT_THAT(zombieChildren(), ::testing::IsEmpty());
}

TEST_F(ProcessTest, NewSession) {
  const fs::path out = dir_ / "session";
  ProcessOptions options;
  options.newSession = true;
  ChildProcess child;
  ASSERT_TRUE(platform::startProcess({kHelper, "session", out.string()}, options, &child).isOk());
  ASSERT_TRUE(child.wait().isOk());
  std::istringstream fields(readFile(out));
  pid_t parent = 0, session = 0, self = 0;
  fields >> parent >> session >> self;
  EXPECT_EQ(parent, getpid());
  // A session has the pid of its leader as its id, so the child leads the new session and, unlike
  // a detached one, remains our direct child.
  EXPECT_EQ(session, child.pid());
}

TEST_F(ProcessTest, OpenDocumentUsesTheDesktopOpener) {
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  // The helper is found under the opener's name and then logs the words it was given.
  fs::create_symlink(kHelper, bin / "xdg-open");
  const fs::path log = dir_ / "opener.log";
  ::setenv("TEVRANA_TEST_OPENER_LOG", log.c_str(), 1);
  // The leading dash and the blank would show a name taken for an option or split in two; the log
  // must hold the full path as one word.
  const fs::path document = dir_ / "-help me.txt";
  std::ofstream(document) << "help\n";
  // Copied before setenv changes the variable, as the pointer from getenv may not outlive that.
  // The null check is needed because a string cannot be built from a null pointer.
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);

  EXPECT_TRUE(platform::openDocument(document).isOk());
  EXPECT_TRUE(eventually([&] { return fs::exists(log); }));
  EXPECT_EQ(splitNul(readFile(log)), std::vector<std::string>{document.string()});
  EXPECT_EQ(platform::openDocument(dir_ / "missing.txt").code(), platform::kFileNotFound);

  // An opener that finds no program to show the document with ends at once and says so by its exit code.
  ::unsetenv("TEVRANA_TEST_OPENER_LOG");
  // Without the log variable the helper exits with 4, so openDocument has to notice an early exit
  // and turn it into an error.
  const platform::Status shown = platform::openDocument(document);
  EXPECT_EQ(shown.code(), platform::kFileNotFound);
  EXPECT_EQ(shown.message(),
            "the desktop opener (xdg-open) could not open it: no program that can show this kind of file could be "
            "started (exit code 4)");

  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // The folder "empty" is not created, so the search for the opener finds nothing.
  EXPECT_EQ(platform::openDocument(document).code(), platform::kFileNotFound);
  ::setenv("PATH", savedPath.c_str(), 1);
}

TEST(ProcessPaths, SelfExecutable) {
  // Tied to the name of the test binary; renaming that means changing this line.
  EXPECT_EQ(platform::selfExecutablePath().filename(), "platform_process_test");
  EXPECT_TRUE(platform::selfExecutablePath().is_absolute());
}

TEST(CommandLine, Splits) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"\"/opt/Tevrana Root/kestrun\" -service", {"/opt/Tevrana Root/kestrun", "-service"}},
      {"  a \t b\nc  ", {"a", "b", "c"}},
      {"C:\\Program\\x.exe", {"C:\\Program\\x.exe"}},
      {"\"say \\\"hi\\\"\" \"back\\\\slash\"", {"say \"hi\"", "back\\slash"}},
      {"\"keep \\n as is\"", {"keep \\n as is"}},
      {"\"\" x", {"", "x"}},
      {"pre\"fix mid\"dle", {"prefix middle"}},
      {"\"unterminated end", {"unterminated end"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::splitCommandLine(c.line), c.words) << c.line;
}

TEST(CommandLine, QuotedWordsReadBackUnchanged) {
  // The hard case is the word ending in a backslash: unless that is doubled, it would escape the
  // closing quote and swallow the next word. The empty word must come out as a pair of quotes or
  // it would vanish.
  const std::vector<std::vector<std::string>> lines = {
      {"/usr/lib/tevrana/kestrun", "-service"},
      {"/opt/with space/prog", "a b", "\"quoted\"", "back\\slash", "ends with \\", "\\\"", ""},
      {"line\nbreak", "tab\there", "$(not run)", "'single'"},
  };
  for (const auto& words : lines) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + platform::quoteArgument(w);
    EXPECT_EQ(platform::splitCommandLine(line), words) << line;
  }
  // Words that need no quotes stay bare, which the round trip above would not show.
  EXPECT_EQ(platform::quoteArgument("plain"), "plain");
  EXPECT_EQ(platform::quoteArgument("two words"), "\"two words\"");
}

}  // namespace
