#include "kestrun/collector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "platform/registry.h"
#include "shared/collector_key.h"

namespace Kestrun {

namespace {

// How long a rate counter is given between being primed and its first collection at a first start, so that the
// first record's rates cover a real interval.
constexpr std::int64_t kPrimingMilliseconds = 1000;
// How often a cycle tries again to open a buffer file that cannot be opened.
constexpr std::int64_t kReopenMilliseconds = 2000;

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Empties the file while no reader is inside it, or, when a lock is held longer than the writer's patience,
// without waiting for it any further. The lock is let go before the caller may close the descriptor, whose number
// another thread could otherwise be given and have unlocked.
bool emptyUnderLock(int fd) {
  const BufferFileLock lock(fd, true, kBufferWriterLockPatience);
  return ::ftruncate(fd, 0) == 0;
}

bool writeAllAt(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ServiceDefinition collectorDefinition() {
  ServiceDefinition definition;
  definition.name = kCollectorServiceName;
  definition.description = "binary cyclical buffer supplier";
  definition.threadPriority = kThreadPriorityHighest;
  definition.otherDispatcherError = 100;
  return definition;
}

// --- The buffer file ----------------------------------------------------------------------------------------

BufferFile::~BufferFile() {
  close();
}

bool BufferFile::open(const std::string& path, bool create) {
  close();
  // No O_TRUNC here: what is emptied must first be known to be a regular file of its own, not a device or a
  // pipe someone put in its place; O_NOFOLLOW refuses a symbolic link planted at the path.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close();
    return false;
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
  knownSize_ = info.st_size;
  // The record written into a slot that holds one reads the old one first; with relatime every such read after a
  // write would have the file system write the access time as well. Only the owner (or root) may ask that it not.
  const int blocking = ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK;
  if (::fcntl(fd_, F_SETFL, blocking | O_NOATIME) != 0) ::fcntl(fd_, F_SETFL, blocking);
  if (create) {
    if (!emptyUnderLock(fd_)) {
      close();
      return false;
    }
    knownSize_ = 0;
  }
  return true;
}

bool BufferFile::isAt(const std::string& path) const {
  struct stat named {};
  // The same inode on the same device: a removed file's number cannot be given to another while it is held open.
  return fd_ >= 0 && ::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == device_ &&
         named.st_ino == inode_;
}

void BufferFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  knownSize_ = -1;
}

int writeGroups(const std::vector<std::string>& paths, int fd) {
  std::string header;
  if (!makeBufferHeader(paths, &header)) return -1;
  const BufferFileLock lock(fd, true, kBufferWriterLockPatience);
  if (!writeAllAt(fd, header.data(), header.size(), 0)) return -1;
  return static_cast<int>(header.size());
}

bool writeBufferRecord(int fd, int headGrpOffset, int slot, const BufferRecord& record, std::int64_t* knownSize) {
  if (headGrpOffset <= 0 || slot < 0) return false;
  const std::vector<std::uint8_t> bytes = encodeBufferRecord(record);
  const auto collsCount = static_cast<int>(bytes.size() / 8);
  // Without the lock after a moment's wait: a reader that holds it longer must not hold the samples up.
  const BufferFileLock lock(fd, true, kBufferWriterLockPatience);
  const auto position = static_cast<off_t>(bufferSlotPosition(headGrpOffset, collsCount, slot));
  const off_t end = position + static_cast<off_t>(bytes.size());
  // What the slot held, to put back when the write cannot complete (a full disk): a record half new and half old
  // would pass for a sample nobody took.
  std::vector<std::uint8_t> old(bytes.size(), 0);
  const auto readOld = [&] {
    return ::pread(fd, old.data(), old.size(), position) == static_cast<ssize_t>(old.size());
  };
  // Once the month has been round, every record lands on an old one: reading it tells that the file reaches past
  // the slot, and its size is asked for only when it does not.
  off_t sizeBefore = -1;
  bool extends = false;
  if (knownSize == nullptr || *knownSize < end || !readOld()) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) return false;
    sizeBefore = before.st_size;
    extends = end > sizeBefore;
    if (!extends && !readOld()) return false;
  }
  if (writeAllAt(fd, bytes.data(), bytes.size(), position)) {
    if (knownSize != nullptr) *knownSize = std::max<std::int64_t>(sizeBefore >= 0 ? sizeBefore : *knownSize, end);
    return true;
  }
  if (knownSize != nullptr) *knownSize = -1;
  if (extends) {
    // The file goes back to its size before, so no record is left cut at its end.
    const int cut = ::ftruncate(fd, sizeBefore);
    (void)cut;  // when even that fails, the next start cuts the tail
  } else {
    writeAllAt(fd, old.data(), old.size(), position);
  }
  return false;
}

bool cutTornTail(int fd, int headGrpOffset, int collsCount, const std::vector<std::string>& paths) {
  std::string expected;
  BufferHeader header;
  std::uint64_t length = 0;
  // Only a file that is this configuration's buffer in every other way is touched.
  if (!makeBufferHeader(paths, &expected) ||
      checkBufferFile(fd, headGrpOffset, collsCount, false, &header, &length) != BufferCheck::kOk ||
      header.text != expected) {
    return false;
  }
  const auto recordSize = static_cast<std::uint64_t>(bufferRecordSize(collsCount));
  const std::uint64_t tail = (length - static_cast<std::uint64_t>(headGrpOffset)) % recordSize;
  if (tail == 0) return false;
  const BufferFileLock lock(fd, true, kBufferWriterLockPatience);
  return ::ftruncate(fd, static_cast<off_t>(length - tail)) == 0;
}

int checkRestart(int fd, int headGrpOffset, int collsCount, const std::vector<std::string>& paths) {
  if (headGrpOffset <= 0 || collsCount <= kBufferFixedFields) return 42;
  // The record size in the registry must be the one the configured counters make, or every value would land in
  // another counter's column.
  if (static_cast<std::size_t>(collsCount) != paths.size() + kBufferFixedFields) return 42;
  std::string expected;
  if (!makeBufferHeader(paths, &expected)) return 42;
  BufferHeader header;
  const BufferCheck check = checkBufferFile(fd, headGrpOffset, collsCount, true, &header);
  if (check == BufferCheck::kLayoutUnknown) return 42;
  if (check != BufferCheck::kOk) return 61;
  // A file of another configuration: its columns would be read as these counters'.
  if (header.text != expected) return 61;
  return 0;
}

// --- The service body ---------------------------------------------------------------------------------------

Collector::Collector() : localNow_(localTimeNow) {}

std::optional<ServiceStop> Collector::loadOptions() {
  try {
    options_.emplace(true);
  } catch (const notEnoughMemoryBCException&) {
    return ServiceStop{kStopOptionsNotLoaded, 91};
  } catch (...) {
    return ServiceStop{kStopOptionsNotLoaded, 21};
  }
  // A path whose object or counter part is empty, or holds ";" or a line end, cannot name a column.
  std::string header;
  if (!makeBufferHeader(options_->getCounters(), &header)) return ServiceStop{kStopOptionsNotLoaded, 21};
  return std::nullopt;
}

std::optional<ServiceStop> Collector::openResources() {
  const bool restart = options_->isNotFirstStart();
  if (!file_.open(options_->getBufferName(), !restart)) return ServiceStop{kStopBufferNotOpenable, 32};
  if (!restart) {
    headGrpOffset_ = writeGroups(options_->getCounters(), file_.fd());
    if (headGrpOffset_ < 0) {
      file_.close();
      return ServiceStop{kStopBufferNotOpenable, 32};
    }
    collsCount_ = static_cast<int>(options_->getCounters().size()) + kBufferFixedFields;
  }
  std::vector<std::string> problems;
  sampler_.open(options_->getCounters(), roots_, &problems);
  // Seen on the console when run with -debug; the counter's column reads 0.0 meanwhile.
  for (const std::string& problem : problems) {
    std::cerr << host().programName() << ": counter " << problem << std::endl;
  }
  return std::nullopt;
}

std::optional<ServiceStop> Collector::startWork() {
  if (options_->isNotFirstStart()) {
    // A record cut by a full disk or a kill at the end of the file is dropped, not held against the whole month.
    cutTornTail(file_.fd(), options_->getHeadGrpOffset(), options_->getCollsCount(), options_->getCounters());
    const int code =
        checkRestart(file_.fd(), options_->getHeadGrpOffset(), options_->getCollsCount(), options_->getCounters());
    if (code != 0) {
      file_.close();
      reportError(code, host().programName());  // 42 and 61 end the process
      return std::nullopt;
    }
    headGrpOffset_ = options_->getHeadGrpOffset();
    collsCount_ = options_->getCollsCount();
  } else {
    host().waitUntilDue(kPrimingMilliseconds);
    writeSampleNow();
  }
  options_->setCollsCount(collsCount_);
  options_->setHeadGrpOffset(headGrpOffset_);
  const int saved = options_->saveBufferLayout();
  if (saved != 0) {
    file_.close();
    // Without its layout the next start would take the file for a first one and empty it; stopping now keeps the
    // file as it is and tells the administrator why.
    storeServiceErrorCode(collectorKeyPath(), saved);
    return ServiceStop{static_cast<std::uint32_t>(saved), 0};
  }
  return std::nullopt;
}

std::int64_t Collector::intervalMilliseconds() {
  return static_cast<std::int64_t>(options_ ? options_->getTimeInt() : 10) * 60000;
}

WaitOutcome Collector::waitForNextCycle(std::int64_t milliseconds) {
  return host().waitUntilDue(milliseconds);
}

std::optional<ServiceStop> Collector::runCycle(bool) {
  // Opening the file for each record cost more than the record; a file removed or replaced since the last record
  // is let go and the path opened again, as every cycle once did, so the record lands where the parser reads.
  if (file_.isOpen() && !file_.isAt(options_->getBufferName())) file_.close();
  while (!file_.isOpen() && !file_.open(options_->getBufferName(), false)) {
    // A stop during the retries ends the cycle; the skeleton's next wait sees the stop at once.
    if (host().waitUntilDue(kReopenMilliseconds) == WaitOutcome::Stop) return std::nullopt;
  }
  // After a failed write (a full disk, an error of the device) the next cycle starts with a fresh descriptor.
  if (!writeSampleNow()) file_.close();
  return std::nullopt;
}

BufferRecord Collector::collectSample(const std::tm& local) {
  return bufferRecordAt(local, sampler_.collect());
}

bool Collector::writeSampleNow() {
  const std::tm local = localNow_();
  const BufferRecord record = collectSample(local);
  // A record that cannot be written leaves its slot as it was; the next cycle writes the next one.
  return writeBufferRecord(file_.fd(), headGrpOffset_, bufferSlotOf(local, options_->getTimeInt()), record,
                           &file_.knownSize());
}

void Collector::reportError(int code, const std::string& programName) {
  const auto store = [code] { storeServiceErrorCode(collectorKeyPath(), code); };
  switch (code) {
    case 1:
      printUsage(programName);
      exitServiceProcess(1);
    case 21:
    case 32:
      store();
      return;
    case 91:
      printControllerConnectError(programName);
      store();
      return;
    default:
      std::cerr << programName << ": error " << code << std::endl;
      // The manager would read the end of the process as a crash (1067) and show nothing of why.
      host().reportStoppedBeforeExit(static_cast<std::uint32_t>(code));
      exitServiceProcess(code);
  }
}

void Collector::printUsage(const std::string& programName) {
  printServiceUsage(programName);
}

}  // namespace Kestrun
