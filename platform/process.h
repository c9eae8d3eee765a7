// Child processes, in place of CreateProcess, the shell's "open" verb and the command interpreter: a program is
// always run from an argv vector, never through a shell, so no text of the user's or of an alert can change what
// runs. The child gets no window, stdio as asked (by default /dev/null), every descriptor above 2 closed, and the
// working folder asked for. Every child is reaped: a waited child by its ChildProcess, an abandoned one by a reaper
// thread, a detached one by init. No process-wide SIGCHLD handler is installed, so other waiters keep working.
// Functions here may be called from any thread. One ChildProcess is used by one thread at a time, except that
// stop(), resume() and kill() may be called from another thread while one thread is in wait() (a training job is
// paused from the window thread while its thread waits for the parser).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace platform {

struct ProcessOptions {
  std::filesystem::path workingDirectory;  // empty: the caller's
  // Extra environment entries ("NAME=value"), added to (or replacing in) the caller's environment; an entry
  // without '=' removes that name.
  std::vector<std::string> environment;
  // Text written to the child's standard input, which is then closed. Without it stdin is /dev/null. Text
  // beyond what the pipe holds at once is written while wait() runs; a child that closes its input early loses
  // the rest without harm to the caller.
  std::optional<std::string> standardInput;
  // Keep the caller's standard output and error instead of /dev/null (for console tools and tests).
  bool inheritOutput = false;
  // Collect standard output into ChildProcess::output() (only with wait(); ignored by startDetached). A child
  // that is not waited for blocks once the pipe is full.
  bool captureOutput = false;
  // Start the child in a session of its own (a service, a program that must outlive its starter).
  bool newSession = false;
};

// A started child. Destroying a ChildProcess that was not waited for leaves the child running and hands it to
// a reaper thread, so no zombie remains.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !exited_; }

  // Waits for the child to end and reaps it. Returns kSuccess with exitCode() set (at once when it already ended),
  // kWaitTimeout when `timeout` passed first (the child goes on), kInvalidHandle when there is no child. A child
  // ended by a signal has exitCode() 128 + the signal number. A stopped child is still waited for.
  Status wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  int exitCode() const { return exitCode_; }
  const std::string& output() const { return output_; }

  // SIGSTOP / SIGCONT / SIGKILL to the child. kInvalidHandle when there is no running child. The signal never
  // reaches another process that took the pid of a child already reaped.
  Status stop();
  Status resume();
  Status kill();
  // For a child started with newSession: SIGKILL to the child and to every process still in the session it leads
  // (what its program started, whichever process group they moved to), and a wait of up to `timeout` until none of
  // them but the child is left; the child itself is reaped by wait(). Also after the child has ended, as long as
  // wait() reaped it. kSuccess; kInvalidHandle when there is no child; kWaitTimeout when some process of the session
  // was still there at the end. A process that made a session of its own has left this one and is not reached.
  Status endSession(std::chrono::milliseconds timeout);

 private:
  friend Status startProcess(const std::vector<std::string>&, const ProcessOptions&, ChildProcess*);
  void release();
  void moveFrom(ChildProcess& other) noexcept;
  Status signal(int number, const char* what);
  bool reap(bool block);
  void drainOutput();
  void writeInput();
  void closeInput();
  pid_t pid_ = -1;
  int pidFd_ = -1;  // -1 when the kernel offers no pidfd; signals and waits then go by pid
  std::atomic<bool> exited_{false};
  int exitCode_ = -1;
  int inputFd_ = -1;
  std::string input_;
  size_t inputWritten_ = 0;
  int outputFd_ = -1;
  std::string output_;
};

// Starts argv[0] (a path, or a name looked up on the caller's PATH) with argv. kFileNotFound when the program
// cannot be run (missing, not executable, not a program, no such working folder), kInvalidParameter for an empty
// argv or a word holding a NUL, kNotEnoughMemory when no process can be made; the error is known before this
// returns. A relative program path is taken from the caller's working folder, not the child's.
Status startProcess(const std::vector<std::string>& argv, const ProcessOptions& options, ChildProcess* child);

// Starts and waits: kSuccess with *exitCode set, kWaitTimeout (the child is killed and reaped), or a start error.
Status runProcess(const std::vector<std::string>& argv, const ProcessOptions& options, int* exitCode,
                  std::optional<std::chrono::milliseconds> timeout = std::nullopt, std::string* output = nullptr);

// Starts argv fully detached (a session of its own, reparented to init) without waiting for it. Errors as for
// startProcess; kInvalidParameter when standardInput is longer than a pipe can hold.
Status startDetached(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The running program's own path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path selfExecutablePath();

// How long openDocument waits for the opener's answer.
inline constexpr std::chrono::milliseconds kOpenerAnswerWait{1500};

// Opens a document or folder with the desktop's opener (xdg-open), in a session of its own. kFileNotFound when
// there is no opener or no such document, or when the opener ends within kOpenerAnswerWait saying it could not
// show the document (the message says why); an opener still running then counts as showing it.
Status openDocument(const std::filesystem::path& document);

// Splits a command line the way a service's ImagePath is written: words separated by blanks, double quotes group
// (a quoted path with spaces), backslash escapes only a quote or a backslash inside quotes. Blanks are spaces,
// tabs and line ends; an unterminated quote runs to the end.
std::vector<std::string> splitCommandLine(const std::string& commandLine);
// Quotes one word for a command line that splitCommandLine reads back unchanged.
std::string quoteArgument(const std::string& word);

}  // namespace platform
