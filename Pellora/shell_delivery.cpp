#include "Pellora/shell_delivery.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Pellora/delivery_system.h"
#include "Pellora/library_pin.h"
#include "Pellora/notification_settings.h"
#include "platform/process.h"
#include "shared/atomic_file.h"

namespace {

void writeDebugFile(const std::filesystem::path& root, const std::string& path, const std::string& text) {
  // Replaced whole, never opened through a link, so nothing planted in the root folder can point this write
  // elsewhere.
  replaceFileContent(root / kDebugFileName, "Done! \n" + path + " \n" + text + " \n" + root.string() + " \n");
}

// One program started by a delivery that has not been reaped yet. Its watcher thread holds the process too, and
// is the one that waits for it; anyone may kill it meanwhile.
struct RunningProgram {
  std::uint64_t id = 0;
  std::int64_t startedAt = 0;
  std::shared_ptr<platform::ChildProcess> child;
};

// The programs of deliveries, oldest first, and the watcher threads still running. Each program has a watcher, so
// an unbounded number would let a burst of alerts run the analysis service out of threads and the machine out of
// processes.
std::mutex runningMutex;
std::condition_variable watcherEnded;
std::list<RunningProgram> runningPrograms;
int watchers = 0;
std::uint64_t lastProgramId = 0;

enum class Start { Started, NoRoom, Failed };

// How long ending a program waits for what it started to be gone (SIGKILL cannot be refused; this only covers a
// process forked while its session is read).
constexpr std::chrono::milliseconds kEndProgramWait{500};

// A program runs in a session of its own, so ending it also ends whatever it started (a script's mailer, a
// background copy of itself), which would otherwise outlive every limit.
void endProgram(platform::ChildProcess& child) {
  child.endSession(kEndProgramWait);
}

// Waits for the program (within its time limit when one is set, ending it when the limit passes), reaps it and
// takes it out of the running programs, unless it was ended to make room or at the host's stop already.
void watch(std::shared_ptr<platform::ChildProcess> child, std::chrono::milliseconds limit, std::uint64_t id) {
  if (limit.count() > 0 && child->wait(limit).code() == platform::kWaitTimeout) endProgram(*child);
  child->wait();
  std::lock_guard lock(runningMutex);
  runningPrograms.remove_if([id](const RunningProgram& program) { return program.id == id; });
  --watchers;
  watcherEnded.notify_all();
}

// Starts argv when fewer than kMaxRunningPrograms run, or when the oldest of them has run for longer than
// kProgramRoomAfterSec at `now`: that one is killed once the new one has started, and its watcher reaps it.
Start startProgram(const std::vector<std::string>& argv, const platform::ProcessOptions& options, std::int64_t now,
                   std::chrono::milliseconds limit) {
  std::lock_guard lock(runningMutex);
  const bool full = runningPrograms.size() >= static_cast<std::size_t>(kMaxRunningPrograms);
  if (full && now - runningPrograms.front().startedAt <= kProgramRoomAfterSec) return Start::NoRoom;
  auto child = std::make_shared<platform::ChildProcess>();
  // A program that cannot start ends none that runs.
  if (!platform::startProcess(argv, options, child.get()).isOk()) return Start::Failed;
  if (full) {
    endProgram(*runningPrograms.front().child);
    runningPrograms.pop_front();
  }
  const std::uint64_t id = ++lastProgramId;
  runningPrograms.push_back({id, now, child});
  // A detached thread must never outlive the code it runs, so the library stays loaded from now on.
  pinThisLibrary();
  try {
    std::thread(watch, child, limit, id).detach();
    ++watchers;
  } catch (const std::system_error&) {
    // Without a watcher the program still runs and stays among the running programs, so that room is made from it
    // and the host's stop ends it; the process's owner hands it to the reaper once it leaves the list.
  }
  return Start::Started;
}

}  // namespace

int ShellDeliverySender::send(const AlertList& alerts, const DeliverySystem& system) {
  if (alerts.empty()) return -1;
  if (!takeTurn(system)) return 0;
  const auto& shell = static_cast<const ShellDeliverySystem&>(system);
  const std::string text = composeText(alerts, system);
  const std::filesystem::path root = notificationRootDirectory();
  // Without a root folder there is no working folder to give the program and no place for the debug file.
  if (root.empty()) return -1;

  platform::ProcessOptions options;
  options.workingDirectory = root;
  options.newSession = true;
  // Without room (as many programs running as allowed, none of them old enough to be ended) this delivery fails
  // the way a program that cannot start does.
  if (startProgram({shell.executablePath, text}, options, now(), readDeliveryLimits().programTimeLimit) !=
      Start::Started) {
    writeDebugFile(root, shell.executablePath, text);
    return -1;
  }
  return 0;
}

int runningDeliveryPrograms() {
  std::lock_guard lock(runningMutex);
  return static_cast<int>(runningPrograms.size());
}

int endDeliveryPrograms(std::chrono::milliseconds wait) {
  std::unique_lock lock(runningMutex);
  const int ended = static_cast<int>(runningPrograms.size());
  for (RunningProgram& program : runningPrograms) endProgram(*program.child);
  runningPrograms.clear();
  watcherEnded.wait_for(lock, wait, [] { return watchers == 0; });
  return ended;
}
