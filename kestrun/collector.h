// The collector service "Tevrana buffer creator": the service body that kestrun runs on the service skeleton. It
// loads the collector options, opens one counter query over the configured paths, and every optTimeInt minutes
// writes one record of the counters' values into the cyclical buffer file (buffer/cyclical_buffer.h) at the
// slot of the current minute of the month. The first start after a configuration creates the file with its
// header and first record and stores the layout; a restart checks the file against the stored layout first. Its
// error reporter prints the collector's messages or stores the code as optErrNo under the collector key.
//
// The buffer file is opened without following a symbolic link and only when it is a regular file; each record is
// one positioned write under an exclusive flock, which the parser takes shared, so a reader never sees half a
// record; a lock that someone holds for longer than a moment (kBufferWriterLockPatience) is not waited for. Between
// two records the file stays open for as long as it is the file at the buffer's path; nothing is buffered in the
// process, so what a cycle wrote is in the file when the cycle ends, whatever happens to the process after. The
// service thread sleeps through each interval and wakes only for the next sample or a control.
// Runs on the skeleton's service thread; reportError and printUsage may be called from the main thread too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buffer/bc_options.h"
#include "buffer/counter_sampler.h"
#include "buffer/cyclical_buffer.h"
#include "platform/perfcounters.h"
#include "service/service_skeleton.h"

namespace Kestrun {

// Service-specific exit codes reported with STOPPED (Win32 exit code 1066).
inline constexpr std::uint32_t kStopOptionsNotLoaded = 123;
inline constexpr std::uint32_t kStopBufferNotOpenable = 124;

// The collector's constants for the skeleton.
ServiceDefinition collectorDefinition();

// The buffer file, open for reading and writing; closed when the object goes.
class BufferFile {
 public:
  BufferFile() = default;
  ~BufferFile();
  BufferFile(const BufferFile&) = delete;
  BufferFile& operator=(const BufferFile&) = delete;

  // Opens `path` without following a symbolic link. With `create` a missing file is made (0644) and an existing
  // one emptied; otherwise the file must exist. Returns false when it cannot be opened or is not a regular file
  // (a directory, a device, a pipe), in which case nothing was emptied.
  bool open(const std::string& path, bool create);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // Whether the open file is still the one at `path` (looked up without following a symbolic link at its end):
  // false once it was removed or another file, a link or anything else, took its place.
  bool isAt(const std::string& path) const;
  int fd() const { return fd_; }
  // The file's size as last seen (at the open, then as the records written into it left it); −1 when not known.
  std::int64_t& knownSize() { return knownSize_; }

 private:
  int fd_ = -1;
  std::int64_t knownSize_ = -1;
  // Which file it is: an open file stays the same inode on the same device for as long as it is held.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Writes the two header lines for `paths` at the start of the file `fd`. Returns their length (the header length
// headGrpOffset), or −1 when the header cannot be made from the paths or written.
int writeGroups(const std::vector<std::string>& paths, int fd);

// Writes `record` into `slot` of the file `fd`, in one positioned write under an exclusive lock (or without it, when
// it cannot be had within kBufferWriterLockPatience). Returns false when it was not written whole; the file is then
// as it was (cut back to its size before, or the slot's old bytes written back). `knownSize`, when given, is the
// file's size as last seen (−1: not known), a hint that spares asking for it, kept up to date by each write.
bool writeBufferRecord(int fd, int headGrpOffset, int slot, const BufferRecord& record,
                       std::int64_t* knownSize = nullptr);

// Cuts off a tail shorter than one record after the last whole record of the file `fd`, when the file is otherwise
// the buffer of this layout and these paths. Returns whether it cut.
bool cutTornTail(int fd, int headGrpOffset, int collsCount, const std::vector<std::string>& paths);

// The restart checks of a buffer file against the stored layout and the configured paths. Returns 0 when the
// file can be written on; 42 when a layout value is missing or impossible, or optCollsCount is not the number of
// paths + 2; 61 when the file is shorter than its header, ends inside a record, or holds another header than
// the one of `paths`.
int checkRestart(int fd, int headGrpOffset, int collsCount, const std::vector<std::string>& paths);

class Collector : public ServiceBody {
 public:
  Collector();

  // Builds the options with the counter list. Allocation failure: stop with 123 and code 91; any other failure,
  // or a counter list that cannot name the buffer's columns: stop with 123 and code 21.
  std::optional<ServiceStop> loadOptions() override;
  // Opens the buffer file (a new one with its header at the first start, the existing one at a restart) and the
  // counter query. A file that cannot be opened, made or given its header: stop with 124 and code 32.
  std::optional<ServiceStop> openResources() override;
  // First start: the first record, at once. Restart: a torn tail is cut off, then the checks (codes 42 and 61
  // report STOPPED with 1066 and the code, then end the process with it). Both store the layout in one
  // transaction and keep the file open for the cycles; a layout that cannot be stored closes it and stops the
  // service with the registry's code, also stored as optErrNo, and leaves the file as it is.
  std::optional<ServiceStop> startWork() override;
  // optTimeInt minutes.
  std::int64_t intervalMilliseconds() override;
  // The interval as one sleep (the skeleton's waitUntilDue): every control the collector takes changes the run
  // state, so a sleep need not wake each second to look for one.
  WaitOutcome waitForNextCycle(std::int64_t milliseconds) override;
  // Writes one record at the slot of the current minute, into the file kept open since the last record when it is
  // still the one at the buffer's path. Otherwise opens the path again, retrying every 2 seconds until it opens or
  // the service stops. A record that could not be written lets the file go, so that the next cycle opens it anew.
  std::optional<ServiceStop> runCycle(bool reload) override;

  // Prints the collector's message for `code` on standard error, reports STOPPED with 1066 and the code, and ends
  // the process with it, except for 21, 32 and 91, which are stored as optErrNo (91 is printed too) and return.
  // Code 1 prints the usage text instead.
  void reportError(int code, const std::string& programName) override;
  // The usage text on standard output.
  void printUsage(const std::string& programName) override;

  // One sample taken at `local`: the counters' values, with the date code and minute of day of that same
  // reading of the clock (the caller takes the slot from it too).
  BufferRecord collectSample(const std::tm& local);

  // Replaces the local clock (tests fix the time of a sample) and the roots the counters are read from.
  void setLocalClock(std::function<std::tm()> localNow) { localNow_ = std::move(localNow); }
  void setPerfRoots(platform::PerfRoots roots) { roots_ = std::move(roots); }

 private:
  // Takes the time once and writes the record of that moment at its slot. Returns whether it was written.
  bool writeSampleNow();

  std::optional<BCOptions> options_;
  BufferFile file_;
  CounterSampler sampler_;
  platform::PerfRoots roots_;
  std::function<std::tm()> localNow_;
  int headGrpOffset_ = -1;
  int collsCount_ = -1;
};

}  // namespace Kestrun
