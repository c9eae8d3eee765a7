#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/unique_fd.h"

extern char** environ;

namespace platform {
namespace {

// Where the forked child of a detached start failed, as it reports it through the error pipe.
enum ChildStage : int { kStageSession = 1, kStageSpawn };

struct ChildReport {
  int stage;
  int error;
};

std::string errnoText(int error) {
  return std::generic_category().message(error);
}

// A copy of `fd` at 3 or above, close-on-exec, so the child's dup2 onto 0..2 never overwrites a source it still
// needs when the caller runs with one of its standard descriptors closed.
UniqueFd highCopy(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  return copy;
}

UniqueFd openDevNull() {
  UniqueFd fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return fd;
  return highCopy(fd.get());
}

bool makePipe(UniqueFd* readEnd, UniqueFd* writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd r(ends[0]), w(ends[1]);
  *readEnd = highCopy(r.get());
  *writeEnd = highCopy(w.get());
  return readEnd->get() >= 0 && writeEnd->get() >= 0;
}

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Everything the child needs, built before it starts: the child that posix_spawn makes shares our memory and runs
// no code of ours, and the forked child of a detached start may only make async-signal-safe calls, since another
// thread of ours may have held the allocator's lock at that instant.
struct Launch {
  std::string program;
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::vector<std::string> environmentStore;
  std::vector<char*> envp;
  std::string workingDirectory;
  UniqueFd stdinFd, stdoutFd, stderrFd;
  bool newSession = false;
};

bool holdsNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program to exec: a path as given (made absolute against our working folder, so the child's working folder
// does not change which program runs), or the first executable of that name on PATH. Empty PATH entries are
// skipped: they would mean the current folder.
Status resolveProgram(const std::string& name, std::string* program) {
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(name, ec);
    *program = ec ? name : absolute.string();
    return Status::ok();
  }
  const char* pathVariable = std::getenv("PATH");
  const std::string path = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string candidate = path.substr(start, end - start) + "/" + name;
      if (isExecutableFile(candidate)) {
        *program = std::move(candidate);
        return Status::ok();
      }
    }
    start = end + 1;
  }
  return Status(kFileNotFound, "program not found on PATH: " + name);
}

void buildEnvironment(const std::vector<std::string>& extra, Launch* launch) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    launch->environmentStore.emplace_back(*entry);
  }
  for (const auto& entry : extra) {
    const std::string name = entry.substr(0, entry.find('='));
    auto& store = launch->environmentStore;
    store.erase(std::remove_if(store.begin(), store.end(),
                               [&](const std::string& e) {
                                 return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                                        e[name.size()] == '=';
                               }),
                store.end());
    if (entry.find('=') != std::string::npos) store.push_back(entry);
  }
  for (auto& e : launch->environmentStore) launch->envp.push_back(e.data());
  launch->envp.push_back(nullptr);
}

Status prepare(const std::vector<std::string>& argv, const ProcessOptions& options, Launch* launch) {
  if (argv.empty() || argv[0].empty()) return Status(kInvalidParameter, "no program to run");
  for (const auto& word : argv) {
    if (holdsNul(word)) return Status(kInvalidParameter, "argument holds a NUL character");
  }
  for (const auto& entry : options.environment) {
    if (holdsNul(entry) || entry.empty() || entry[0] == '=') {
      return Status(kInvalidParameter, "bad environment entry");
    }
  }
  if (holdsNul(options.workingDirectory.string())) {
    return Status(kInvalidParameter, "working folder holds a NUL character");
  }
  if (Status s = resolveProgram(argv[0], &launch->program); !s) return s;
  if (!options.workingDirectory.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.workingDirectory, ec)) {
      return Status(kFileNotFound, "no such working folder: " + options.workingDirectory.string());
    }
    launch->workingDirectory = options.workingDirectory.string();
  }
  launch->words = argv;
  for (auto& w : launch->words) launch->argv.push_back(w.data());
  launch->argv.push_back(nullptr);
  buildEnvironment(options.environment, launch);
  launch->newSession = options.newSession;
  return Status::ok();
}

pid_t waitpidRetrying(pid_t pid, int* status, int flags) {
  pid_t r;
  do {
    r = ::waitpid(pid, status, flags);
  } while (r < 0 && errno == EINTR);
  return r;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// How a child is set up between its start and exec, applied by the C library's posix_spawn: standard descriptors
// from their sources, the working folder, every other descriptor closed, every signal back to its default action
// and none blocked, and a session of its own when asked.
class SpawnSetup {
 public:
  SpawnSetup() {
    actionsMade_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attributesMade_ = ::posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actionsMade_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attributesMade_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Records the set-up of `launch`. Returns 0, or the errno of what could not be recorded (ENOMEM).
  int record(const Launch& launch, bool newSession) {
    if (!actionsMade_ || !attributesMade_) return ENOMEM;
    // The sources are close-on-exec copies at 3 or above (see highCopy), so no dup2 overwrites a source still to be
    // used, and the closing below takes them away too. A copy that could not be made leaves ours in place.
    const int sources[] = {launch.stdinFd.get(), launch.stdoutFd.get(), launch.stderrFd.get()};
    for (int target = 0; target < 3; ++target) {
      if (sources[target] < 0) continue;
      if (int e = ::posix_spawn_file_actions_adddup2(&actions_, sources[target], target); e != 0) return e;
    }
    if (!launch.workingDirectory.empty()) {
      if (int e = ::posix_spawn_file_actions_addchdir_np(&actions_, launch.workingDirectory.c_str()); e != 0) {
        return e;
      }
    }
    if (int e = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); e != 0) return e;
    // Exec resets handlers but keeps ignored signals ignored, and a child must not inherit our SIGPIPE choice.
    // sigfillset leaves out the C library's own two signals, which posix_spawn would then leave ignored in every
    // program we start; a set with every bit puts those back to their default too.
    sigset_t every, none;
    std::memset(&every, 0xff, sizeof every);
    ::sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    if (int e = ::posix_spawnattr_setsigdefault(&attributes_, &every); e != 0) return e;
    if (int e = ::posix_spawnattr_setsigmask(&attributes_, &none); e != 0) return e;
    return ::posix_spawnattr_setflags(&attributes_, flags);
  }

  // posix_spawn of `launch` with this set-up. Returns 0 with *pid set, or the errno of the failed step.
  int start(const Launch& launch, pid_t* pid) const {
    return ::posix_spawn(pid, launch.program.c_str(), &actions_, &attributes_, launch.argv.data(), launch.envp.data());
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actionsMade_ = false;
  bool attributesMade_ = false;
};

// Whether the child could enter `folder`: a folder with the search right for our effective ids.
bool canEnter(const std::string& folder) {
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0;
}

// posix_spawn tells only the errno of the step that failed, not which step it was. The working folder is entered
// before exec and was there when prepare() looked, so a folder that cannot be entered now is what failed. Exec
// never fails with EAGAIN here (we change no user id), so that one is the process limit.
Status spawnFailure(int error, const Launch& launch) {
  const std::string why = errnoText(error);
  if (!launch.workingDirectory.empty() && !canEnter(launch.workingDirectory)) {
    return Status(kFileNotFound, "cannot enter working folder " + launch.workingDirectory + ": " + why);
  }
  if (error == E2BIG) return Status(kInvalidParameter, "argument list too long");
  if (error == EAGAIN) return Status(kNotEnoughMemory, "cannot create a process: " + why);
  if (error == ENOMEM) return Status(kNotEnoughMemory, "cannot run " + launch.program + ": " + why);
  return Status(kFileNotFound, "cannot run " + launch.program + ": " + why);
}

// Blocks every signal of the calling thread while it lives.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// A forked child of ours makes a session of its own, starts the program from there and ends at once, so the
// program is reparented to init, is no session leader (which could take a controlling terminal), and nothing of
// ours has to reap it.
Status spawnDetached(const Launch& launch, const SpawnSetup& setup) {
  UniqueFd reportRead, reportWrite;
  if (!makePipe(&reportRead, &reportWrite)) return Status(kNotEnoughMemory, "cannot create a pipe");
  pid_t child;
  int forkError;
  {
    // None of our handlers may run in the child: it would run them on a copy of a state another thread was in
    // the middle of changing.
    AllSignalsBlocked blocked;
    child = ::fork();
    if (child == 0) {
      // Only async-signal-safe calls from here; posix_spawn allocates nothing and takes no lock.
      ChildReport report{kStageSession, 0};
      if (::setsid() < 0) {
        report.error = errno;
      } else {
        pid_t program;
        report = {kStageSpawn, setup.start(launch, &program)};
      }
      if (report.error == 0) ::_exit(0);
      // A short write cannot happen for 8 bytes on a pipe; nothing more can be done here if it fails anyway.
      [[maybe_unused]] ssize_t n = ::write(reportWrite.get(), &report, sizeof report);
      ::_exit(127);
    }
    forkError = errno;
  }
  reportWrite.reset();
  if (child < 0) return Status(kNotEnoughMemory, "cannot create a process: " + errnoText(forkError));
  int status = 0;
  waitpidRetrying(child, &status, 0);

  // The child wrote its report, if any, before it ended; the program closed its copy of the pipe at its start.
  ChildReport report{};
  size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = ::read(reportRead.get(), reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof report) {
    if (report.stage == kStageSpawn) return spawnFailure(report.error, launch);
    return Status(kInvalidHandle, "cannot prepare the child: " + errnoText(report.error));
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    return Status(kNotEnoughMemory, "cannot create a detached process");
  }
  return Status::ok();
}

// Starts `launch` without copying our address space: posix_spawn's child shares our memory until exec and runs
// only the C library's own set-up. Returns the pid of the (non-detached) child.
Status spawn(const Launch& launch, bool detached, pid_t* pid) {
  SpawnSetup setup;
  if (int e = setup.record(launch, launch.newSession && !detached); e != 0) {
    return Status(kNotEnoughMemory, "cannot prepare the child: " + errnoText(e));
  }
  if (detached) return spawnDetached(launch, setup);
  int error;
  {
    // None of our handlers may run in a child that shares our memory before its dispositions are reset.
    AllSignalsBlocked blocked;
    error = setup.start(launch, pid);
  }
  if (error != 0) return spawnFailure(error, launch);
  return Status::ok();
}

// Writes without letting SIGPIPE end this process when the reader has gone: the signal is held back for this
// thread and the one this write raised is taken away again.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSet, previous, pending;
  ::sigemptyset(&pipeSet);
  ::sigaddset(&pipeSet, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  ::sigpending(&pending);
  const bool alreadyPending = ::sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE && !alreadyPending) {
    const timespec zero{};
    while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return n;
}

// Grows a pipe so `size` bytes fit at once. Returns false when the system's limit is below that.
bool growPipe(int fd, size_t size) {
  const int current = ::fcntl(fd, F_GETPIPE_SZ);
  if (current >= 0 && static_cast<size_t>(current) >= size) return true;
  if (size > (1u << 30)) return false;
  return ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0;
}

// The session of process `pid`, from /proc/<pid>/stat; -1 when it is gone or has ended (a zombie belongs to
// nobody's session any more in what matters: it can run nothing).
pid_t processSession(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  char text[512];
  ssize_t n;
  do {
    n = ::read(fd.get(), text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  text[n] = '\0';
  // "pid (name) state ppid pgrp session ...": the name may hold anything, so the fields start after its last ')'.
  const char* fields = std::strrchr(text, ')');
  char state = 0;
  int parent = 0, group = 0, session = 0;
  if (fields == nullptr || std::sscanf(fields + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4) return -1;
  if (state == 'Z' || state == 'X' || state == 'x') return -1;
  return static_cast<pid_t>(session);
}

// pidfds go through syscall(): the C library's header for them lacks C linkage for C++ callers.
int pidfdOf(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
}

int sendSignal(int pidFd, int number) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidFd, number, nullptr, 0));
}

// The processes of the session `session` that have not ended, `leader` left out, as /proc lists them now.
std::vector<pid_t> sessionMembers(pid_t session, pid_t leader) {
  std::vector<pid_t> members;
  UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = proc.valid() ? ::fdopendir(proc.release()) : nullptr;
  if (listing == nullptr) return members;
  while (const dirent* entry = ::readdir(listing)) {
    pid_t pid = 0;
    const char* name = entry->d_name;
    const auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
    if (ec != std::errc() || *end != '\0' || pid <= 0 || pid == leader) continue;
    if (processSession(pid) == session) members.push_back(pid);
  }
  ::closedir(listing);
  return members;
}

// Takes over children whose ChildProcess went away unwaited and reaps each when it ends. Its state is shared with
// its thread, so the thread never sees it destroyed at process exit.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  void adopt(pid_t pid, int pidFd) {
    std::lock_guard lock(state_->mutex);
    state_->children.push_back({pid, pidFd});
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->wake.get(), &one, sizeof one);
  }

 private:
  struct Adopted {
    pid_t pid;
    int pidFd;
  };
  struct State {
    std::mutex mutex;
    std::vector<Adopted> children;
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  };

  Reaper() : state_(std::make_shared<State>()) {
    // The thread takes no signals meant for the program's own threads.
    AllSignalsBlocked blocked;
    std::thread([state = state_] { run(*state); }).detach();
  }

  static void run(State& state) {
    for (;;) {
      std::vector<Adopted> children;
      {
        std::lock_guard lock(state.mutex);
        children = state.children;
      }
      std::vector<pollfd> fds{{state.wake.get(), POLLIN, 0}};
      bool anyWithoutPidFd = false;
      for (const auto& c : children) {
        if (c.pidFd >= 0) {
          fds.push_back({c.pidFd, POLLIN, 0});
        } else {
          anyWithoutPidFd = true;
        }
      }
      // Children without a pidfd can only be asked now and then.
      ::poll(fds.data(), fds.size(), anyWithoutPidFd ? 100 : -1);
      uint64_t count;
      while (::read(state.wake.get(), &count, sizeof count) > 0) {
      }
      std::lock_guard lock(state.mutex);
      auto& list = state.children;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [](const Adopted& c) {
                                  int status;
                                  const pid_t r = waitpidRetrying(c.pid, &status, WNOHANG);
                                  if (r == 0) return false;
                                  if (c.pidFd >= 0) ::close(c.pidFd);
                                  return true;
                                }),
                 list.end());
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

ChildProcess::~ChildProcess() {
  release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  moveFrom(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    moveFrom(other);
  }
  return *this;
}

void ChildProcess::moveFrom(ChildProcess& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  pidFd_ = std::exchange(other.pidFd_, -1);
  exited_ = other.exited_.exchange(false);
  exitCode_ = std::exchange(other.exitCode_, -1);
  inputFd_ = std::exchange(other.inputFd_, -1);
  input_ = std::move(other.input_);
  other.input_.clear();
  inputWritten_ = std::exchange(other.inputWritten_, 0);
  outputFd_ = std::exchange(other.outputFd_, -1);
  output_ = std::move(other.output_);
  other.output_.clear();
}

void ChildProcess::release() {
  closeInput();
  if (outputFd_ >= 0) ::close(outputFd_);
  outputFd_ = -1;
  if (pid_ > 0 && !exited_) {
    Reaper::instance().adopt(pid_, pidFd_);
  } else if (pidFd_ >= 0) {
    ::close(pidFd_);
  }
  pid_ = -1;
  pidFd_ = -1;
  exited_ = false;
}

void ChildProcess::closeInput() {
  if (inputFd_ >= 0) ::close(inputFd_);
  inputFd_ = -1;
  input_.clear();
  inputWritten_ = 0;
}

void ChildProcess::writeInput() {
  while (inputFd_ >= 0 && inputWritten_ < input_.size()) {
    const ssize_t n = writeWithoutSigpipe(inputFd_, input_.data() + inputWritten_, input_.size() - inputWritten_);
    if (n < 0) {
      if (errno == EAGAIN) return;
      break;  // the child closed its input: the rest is not wanted
    }
    inputWritten_ += static_cast<size_t>(n);
  }
  closeInput();
}

void ChildProcess::drainOutput() {
  char buffer[16384];
  while (outputFd_ >= 0) {
    const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    ::close(outputFd_);
    outputFd_ = -1;
  }
}

// Serialises reaping by pid with signals sent by pid, for kernels without pidfd: a signal is only sent while the
// pid is known not to have been reaped.
std::mutex& pidMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ChildProcess::reap(bool block) {
  int status = 0;
  pid_t r;
  if (pidFd_ >= 0) {
    r = waitpidRetrying(pid_, &status, block ? 0 : WNOHANG);
  } else {
    std::lock_guard lock(pidMutex());
    r = waitpidRetrying(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_ || r < 0) exited_ = true;
  }
  if (r == 0) return false;
  exitCode_ = r == pid_ ? exitCodeOf(status) : -1;
  exited_ = true;
  return true;
}

Status ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (pid_ <= 0) return Status(kInvalidHandle, "no child process");
  if (exited_) return Status::ok();
  const auto deadline =
      timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
  for (;;) {
    if (reap(false)) break;
    std::vector<pollfd> fds;
    if (pidFd_ >= 0) fds.push_back({pidFd_, POLLIN, 0});
    if (outputFd_ >= 0) fds.push_back({outputFd_, POLLIN, 0});
    if (inputFd_ >= 0) fds.push_back({inputFd_, POLLOUT, 0});
    int waitMs = -1;
    if (timeout) {
      // Rounded up: a wait of a millisecond that polled for none would spin.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Status(kWaitTimeout, "the child is still running");
      waitMs = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
    }
    // Without a pidfd nothing wakes us when the child ends; look again often.
    if (pidFd_ < 0 && (waitMs < 0 || waitMs > 20)) waitMs = 20;
    const int ready = ::poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) return Status(kInvalidHandle, "cannot wait: " + errnoText(errno));
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == outputFd_) drainOutput();
      if (p.fd == inputFd_) writeInput();
    }
  }
  // Whatever the child wrote before it ended is in the pipe now; a descendant still holding the pipe open must
  // not keep us waiting.
  drainOutput();
  if (outputFd_ >= 0) ::close(outputFd_);
  outputFd_ = -1;
  closeInput();
  return Status::ok();
}

Status ChildProcess::signal(int number, const char* what) {
  if (pid_ <= 0 || exited_) return Status(kInvalidHandle, "no running child");
  int r;
  if (pidFd_ >= 0) {
    r = sendSignal(pidFd_, number);
  } else {
    std::lock_guard lock(pidMutex());
    if (exited_) return Status(kInvalidHandle, "no running child");
    r = ::kill(pid_, number);
  }
  if (r != 0) {
    // A child that ended but was not reaped yet is a zombie: the signal reaches nothing, which is not an error of
    // the caller's.
    if (errno == ESRCH) return Status(kInvalidHandle, "the child has ended");
    return Status(kAccessDenied, std::string("cannot ") + what + " the child: " + errnoText(errno));
  }
  return Status::ok();
}

Status ChildProcess::stop() {
  return signal(SIGSTOP, "stop");
}
Status ChildProcess::resume() {
  return signal(SIGCONT, "resume");
}
Status ChildProcess::kill() {
  return signal(SIGKILL, "kill");
}

Status ChildProcess::endSession(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return Status(kInvalidHandle, "no child process");
  if (!exited_) signal(SIGKILL, "kill");
  // The session keeps the leader's number in use while any process of it lives, so no stranger can carry it; a
  // member found here is signalled through a pidfd that is taken before its session is read again, so a process
  // that took the number of a member that just ended is never hit.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::vector<pid_t> members = sessionMembers(pid_, pid_);
    if (members.empty()) return Status::ok();
    for (const pid_t member : members) {
      UniqueFd pidFd(pidfdOf(member));
      if (pidFd.valid() && processSession(member) == pid_) sendSignal(pidFd.get(), SIGKILL);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status(kWaitTimeout, "processes of the child's session are still there");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Status startProcess(const std::vector<std::string>& argv, const ProcessOptions& options, ChildProcess* child) {
  if (child == nullptr) return Status(kInvalidParameter, "no ChildProcess to fill");
  Launch launch;
  if (Status s = prepare(argv, options, &launch); !s) return s;

  UniqueFd devNull = openDevNull();
  if (devNull.get() < 0) return Status(kFileNotFound, "cannot open /dev/null");
  UniqueFd inputWrite, outputRead;
  if (options.standardInput) {
    if (!makePipe(&launch.stdinFd, &inputWrite)) return Status(kNotEnoughMemory, "cannot create a pipe");
    // Most texts (a mail, a message) then go in at once, and a child that is never waited for still gets them.
    growPipe(inputWrite.get(), options.standardInput->size());
    setNonBlocking(inputWrite.get());
  } else {
    launch.stdinFd = highCopy(devNull.get());
  }
  if (options.captureOutput) {
    if (!makePipe(&outputRead, &launch.stdoutFd)) return Status(kNotEnoughMemory, "cannot create a pipe");
    setNonBlocking(outputRead.get());
  } else if (options.inheritOutput) {
    launch.stdoutFd = highCopy(1);
  }
  if (launch.stdoutFd.get() < 0) launch.stdoutFd = highCopy(devNull.get());
  if (options.inheritOutput) launch.stderrFd = highCopy(2);
  if (launch.stderrFd.get() < 0) launch.stderrFd = highCopy(devNull.get());

  pid_t pid = -1;
  if (Status s = spawn(launch, false, &pid); !s) return s;

  ChildProcess started;
  started.pid_ = pid;
  started.pidFd_ = pidfdOf(pid);
  started.outputFd_ = outputRead.release();
  if (options.standardInput) {
    started.inputFd_ = inputWrite.release();
    started.input_ = *options.standardInput;
    started.writeInput();
  }
  *child = std::move(started);
  return Status::ok();
}

Status runProcess(const std::vector<std::string>& argv, const ProcessOptions& options, int* exitCode,
                  std::optional<std::chrono::milliseconds> timeout, std::string* output) {
  ProcessOptions effective = options;
  if (output != nullptr) effective.captureOutput = true;
  ChildProcess child;
  if (Status s = startProcess(argv, effective, &child); !s) return s;
  Status waited = child.wait(timeout);
  if (waited.code() == kWaitTimeout) {
    child.kill();
    child.wait();
    if (output != nullptr) *output = child.output();
    return Status(kWaitTimeout, "the program did not end in time and was killed");
  }
  if (!waited) return waited;
  if (exitCode != nullptr) *exitCode = child.exitCode();
  if (output != nullptr) *output = child.output();
  return Status::ok();
}

Status startDetached(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Launch launch;
  if (Status s = prepare(argv, options, &launch); !s) return s;
  UniqueFd devNull = openDevNull();
  if (devNull.get() < 0) return Status(kFileNotFound, "cannot open /dev/null");
  UniqueFd inputWrite;
  if (options.standardInput) {
    if (!makePipe(&launch.stdinFd, &inputWrite)) return Status(kNotEnoughMemory, "cannot create a pipe");
    // Nobody waits for a detached child, so its whole input must fit in the pipe before it starts.
    if (!growPipe(inputWrite.get(), options.standardInput->size())) {
      return Status(kInvalidParameter, "standard input text too long for a detached program");
    }
    setNonBlocking(inputWrite.get());
    const std::string& text = *options.standardInput;
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = writeWithoutSigpipe(inputWrite.get(), text.data() + written, text.size() - written);
      if (n <= 0) return Status(kInvalidParameter, "standard input text too long for a detached program");
      written += static_cast<size_t>(n);
    }
    inputWrite.reset();
  } else {
    launch.stdinFd = highCopy(devNull.get());
  }
  launch.stdoutFd = options.inheritOutput ? highCopy(1) : UniqueFd();
  if (launch.stdoutFd.get() < 0) launch.stdoutFd = highCopy(devNull.get());
  launch.stderrFd = options.inheritOutput ? highCopy(2) : UniqueFd();
  if (launch.stderrFd.get() < 0) launch.stderrFd = highCopy(devNull.get());
  pid_t pid = -1;
  return spawn(launch, true, &pid);
}

std::filesystem::path selfExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return path;
}

Status openDocument(const std::filesystem::path& document) {
  std::error_code ec;
  if (document.empty() || !std::filesystem::exists(document, ec)) {
    return Status(kFileNotFound, "no such document: " + document.string());
  }
  // An absolute path starts with '/', so a document named like an option is never read as one.
  const auto absolute = std::filesystem::absolute(document, ec);
  std::string opener;
  if (!resolveProgram("xdg-open", &opener)) return Status(kFileNotFound, "no desktop opener (xdg-open) installed");
  // The opener either hands the document to the desktop and ends at once, or runs the viewer itself for as long as
  // it is open; it ends at once too when it finds nothing to show the document with. So its answer is awaited only
  // for a moment, and a child still running then is a viewer that stays open (the reaper takes it when it ends).
  ProcessOptions options;
  options.newSession = true;
  ChildProcess child;
  if (Status started = startProcess({opener, ec ? document.string() : absolute.string()}, options, &child); !started) {
    return started;
  }
  if (child.wait(kOpenerAnswerWait).code() == kWaitTimeout || child.exitCode() == 0) return Status::ok();
  // The opener's exit codes, as xdg-utils documents them.
  const char* why = "it failed";
  switch (child.exitCode()) {
    case 1:
      why = "it did not take its command line";
      break;
    case 2:
      why = "it found no such file";
      break;
    case 3:
      why = "a program it needs is not installed";
      break;
    case 4:
      why = "no program that can show this kind of file could be started";
      break;
  }
  return Status(kFileNotFound, std::string("the desktop opener (xdg-open) could not open it: ") + why + " (exit code " +
                                   std::to_string(child.exitCode()) + ")");
}

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    if (quoted) {
      if (c == '\\' && i + 1 < commandLine.size() && (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) {
        word += commandLine[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      inWord = true;
    } else if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string quoteArgument(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_of(" \t\n\r\"") == std::string::npos;
  if (plain) return word;
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace platform
