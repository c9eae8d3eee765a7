/*
 * Computes where a sample sits in the buffer file, converts records and the two header lines to
 * and from bytes, and checks a stored layout against the file. A local time goes through
 * bufferSlotOf for its place and bufferRecordAt for its contents, and encodeBufferRecord turns
 * that record into bytes. On the checking path, checkBufferFile reads the header through the
 * descriptor and hands it to checkBufferLayout, which has parseBufferHeader take it apart. Nothing
 * is kept between calls except the flock of a BufferFileLock, held until that object is destroyed.
 */
#include "buffer/cyclical_buffer.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <thread>

#include "shared/byte_codec.h"
#include "shared/collector_key.h"
#include "shared/counter_title.h"

namespace {

// Splits one header line (without its LF) at ";".
std::vector<std::string> splitFields(std::string_view line) {
  // Empty fields are kept, so the result has one entry more than the line has ";": "a;;b" gives
  // three and an empty line gives one. The column counts compared in parseBufferHeader depend on
  // this.
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = line.find(';', begin);
    if (end == std::string_view::npos) {
      fields.emplace_back(line.substr(begin));
      return fields;
    }
    fields.emplace_back(line.substr(begin, end - begin));
    begin = end + 1;
  }
}

// How much of the header checkBufferFile reads at a time, so that its memory follows what the file holds.
constexpr std::size_t kHeaderChunk = 64 * 1024;

bool fitsInHeader(std::string_view part) {
  return part.find_first_of(";\n\r") == std::string_view::npos;
}

}  // namespace

int bufferSlotOf(int day, int hour, int minute, int interval) {
  if (day < 1 || day > kBufferDaysPerMonth || hour < 0 || hour > 23 || minute < 0 || minute > 59 || interval < 1) {
    return -1;
  }
  // Day 2, 01:30 at interval 10 gives (1440 + 90) / 10 = slot 153. An interval that does not
  // divide 1440 lets a slot span midnight: at 7, slot 205 covers 23:55 of day 1 to 00:01 of day 2.
  return ((day - 1) * kBufferMinutesPerDay + hour * 60 + minute) / interval;
}

int bufferSlotOf(const std::tm& local, int interval) {
  return bufferSlotOf(local.tm_mday, local.tm_hour, local.tm_min, interval);
}

int bufferFirstSlotOfDay(int day, int interval) {
  if (day < 1 || day > kBufferDaysPerMonth + 1 || interval < 1) return -1;
  return ((day - 1) * kBufferMinutesPerDay) / interval;
}

int bufferSlotCount(int interval) {
  if (interval < 1) return 0;
  // The slot of the month's last minute, plus one, which rounds up: interval 10 gives 4464 and
  // interval 7 gives 6378, whose last slot holds just minute 44639.
  return (kBufferDaysPerMonth * kBufferMinutesPerDay - 1) / interval + 1;
}

BufferRecord bufferRecordAt(const std::tm& local, std::vector<double> values) {
  BufferRecord record;
  // tm_mon counts from 0 and tm_mday from 1, so only the month is shifted.
  record.dateCode = bufferDateCode(local.tm_mon + 1, local.tm_mday);
  record.minuteOfDay = local.tm_hour * 60.0 + local.tm_min;
  record.values = std::move(values);
  return record;
}

// Both bounds lie one beyond the int range because truncation drops the fraction first:
// 2147483647.9 still gives 2147483647, while 2147483648.0 gives 0.
int bufferTruncate(double stored) {
  // The cast is undefined outside the int range, and a slot can hold anything after a crash mid-write.
  if (!std::isfinite(stored) || stored <= static_cast<double>(INT_MIN) - 1.0 ||
      stored >= static_cast<double>(INT_MAX) + 1.0) {
    return 0;
  }
  return static_cast<int>(stored);
}

std::vector<std::uint8_t> encodeBufferRecord(const BufferRecord& record) {
  // The size follows the values passed in, not the stored layout: three values give 40 bytes. A
  // caller must pass collsCount - 2 values, or the record will not match its slot.
  std::vector<std::uint8_t> bytes((kBufferFixedFields + record.values.size()) * 8);
  std::uint8_t* p = bytes.data();
  storeF64LE(p, record.dateCode);
  storeF64LE(p + 8, record.minuteOfDay);
  p += 16;
  for (double value : record.values) {
    storeF64LE(p, value);
    p += 8;
  }
  return bytes;
}

bool decodeBufferRecord(const std::uint8_t* data, std::size_t size, BufferRecord* out) {
  if (size % 8 != 0 || size < kBufferFixedFields * 8) return false;
  out->dateCode = loadF64LE(data);
  out->minuteOfDay = loadF64LE(data + 8);
  // Cannot wrap, since the size check above guarantees the two fixed fields; 16 bytes give an
  // empty value list.
  const std::size_t count = size / 8 - kBufferFixedFields;
  out->values.resize(count);
  for (std::size_t i = 0; i < count; ++i) out->values[i] = loadF64LE(data + 16 + 8 * i);
  return true;
}

bool makeBufferHeader(const std::vector<std::string>& paths, std::string* out) {
  if (paths.empty()) return false;
  std::string objects = "date;time";
  std::string counters = "Date;Time";
  for (const std::string& path : paths) {
    CounterPathParts parts;
    if (!splitCounterPath(path, &parts) || !fitsInHeader(parts.object) || !fitsInHeader(parts.counter)) {
      return false;
    }
    objects.append(";").append(parts.object);
    counters.append(";").append(parts.counter);
  }
  *out = objects + "\n" + counters + "\n";
  return true;
}

bool parseBufferHeader(std::string_view bytes, BufferHeader* out) {
  const std::size_t end1 = bytes.find('\n');
  if (end1 == std::string_view::npos) return false;
  const std::size_t end2 = bytes.find('\n', end1 + 1);
  // The second LF has to be the last byte, so a caller that cuts the bytes at the stored header
  // length also tests that length.
  if (end2 == std::string_view::npos || end2 + 1 != bytes.size()) return false;
  std::vector<std::string> objects = splitFields(bytes.substr(0, end1));
  std::vector<std::string> counters = splitFields(bytes.substr(end1 + 1, end2 - end1 - 1));
  // The size tests come first because the comparisons after them index fields 0 and 1. A header
  // with no counters passes here; checkBufferLayout turns it away by its count.
  if (objects.size() != counters.size() || objects.size() < kBufferFixedFields || objects[0] != "date" ||
      objects[1] != "time" || counters[0] != "Date" || counters[1] != "Time") {
    return false;
  }
  out->text.assign(bytes);
  out->objects.assign(std::make_move_iterator(objects.begin() + kBufferFixedFields),
                      std::make_move_iterator(objects.end()));
  out->counters.assign(std::make_move_iterator(counters.begin() + kBufferFixedFields),
                       std::make_move_iterator(counters.end()));
  return true;
}

const char* bufferCheckText(BufferCheck check) {
  switch (check) {
    case BufferCheck::kOk:
      return "the buffer file matches its layout";
    case BufferCheck::kLayoutUnknown:
      return "the buffer layout is not stored";
    case BufferCheck::kUnreadable:
      return "the buffer file cannot be read";
    case BufferCheck::kHeaderBeyondFile:
      return "the buffer file is shorter than its header";
    case BufferCheck::kHeaderMalformed:
      return "the buffer header does not end where its layout says";
    case BufferCheck::kCountMismatch:
      return "the buffer header names another number of counters than its records hold";
    case BufferCheck::kPartialRecord:
      return "the buffer file ends inside a record";
  }
  return "unknown buffer check";
}

std::uint64_t bufferHeaderLengthLimit(int collsCount) {
  if (collsCount <= kBufferFixedFields) return 0;
  // "date;time\n" and "Date;Time\n", then for every counter ";object" and ";counter" from a path of at most
  // kMaxCounterPathLength characters.
  return 20 + static_cast<std::uint64_t>(collsCount - kBufferFixedFields) * (kMaxCounterPathLength + 2);
}

BufferCheck checkBufferLayout(int headGrpOffset, int collsCount, std::string_view head, std::uint64_t fileLength,
                              bool wholeRecords, BufferHeader* header) {
  // The shortest header two lines can make is "date;time;X\nDate;Time;Y\n"; anything below one counter is no
  // layout the collector writes.
  if (headGrpOffset <= 0 || collsCount <= kBufferFixedFields) return BufferCheck::kLayoutUnknown;
  if (static_cast<std::uint64_t>(headGrpOffset) > bufferHeaderLengthLimit(collsCount)) {
    return BufferCheck::kHeaderMalformed;
  }
  if (static_cast<std::uint64_t>(headGrpOffset) > fileLength) return BufferCheck::kHeaderBeyondFile;
  // The file is long enough at this point, so a short head means the caller could not supply the
  // bytes.
  if (head.size() < static_cast<std::size_t>(headGrpOffset)) return BufferCheck::kUnreadable;
  BufferHeader parsed;
  if (!parseBufferHeader(head.substr(0, headGrpOffset), &parsed)) return BufferCheck::kHeaderMalformed;
  if (parsed.objects.size() + kBufferFixedFields != static_cast<std::size_t>(collsCount)) {
    return BufferCheck::kCountMismatch;
  }
  // The subtraction cannot wrap, as the header was found to fit in the file. With a header of 100
  // bytes and 5 doubles per record, a length of 180 passes and 200 fails, leaving 20 of 40 bytes;
  // a file with just its header passes.
  if (wholeRecords && (fileLength - headGrpOffset) % static_cast<std::uint64_t>(bufferRecordSize(collsCount)) != 0) {
    return BufferCheck::kPartialRecord;
  }
  if (header) *header = std::move(parsed);
  return BufferCheck::kOk;
}

BufferCheck checkBufferFile(int fd, int headGrpOffset, int collsCount, bool wholeRecords, BufferHeader* header,
                            std::uint64_t* fileLength) {
  if (headGrpOffset <= 0 || collsCount <= kBufferFixedFields) return BufferCheck::kLayoutUnknown;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return BufferCheck::kUnreadable;
  const auto length = static_cast<std::uint64_t>(info.st_size);
  // Set before the remaining checks, so the caller has the length even when one of them fails.
  if (fileLength) *fileLength = length;
  if (static_cast<std::uint64_t>(headGrpOffset) > length) return BufferCheck::kHeaderBeyondFile;
  // The stored value alone must not size what is read (a registry value over a sparse file could ask for 2 GiB):
  // it is bounded by what the counter count allows, and the header is read a chunk at a time, stopping at the
  // first byte that no header holds where it stands.
  if (static_cast<std::uint64_t>(headGrpOffset) > bufferHeaderLengthLimit(collsCount)) {
    return BufferCheck::kHeaderMalformed;
  }
  const auto wanted = static_cast<std::size_t>(headGrpOffset);
  std::string head;
  std::size_t lineEnds = 0;
  while (head.size() < wanted) {
    const std::size_t from = head.size();
    // The last chunk is cut to what remains, so head ends exactly at the stored header length.
    head.resize(from + std::min(kHeaderChunk, wanted - from));
    std::size_t done = from;
    while (done < head.size()) {
      const ssize_t n = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file shrank after fstat; without this exit the loop would never end.
      if (n <= 0) return BufferCheck::kUnreadable;
      done += static_cast<std::size_t>(n);
    }
    // Scans just the new chunk, while lineEnds carries over from earlier ones. With 100 bytes
    // wanted, a second LF at index 99 is accepted and one at index 60 ends the read.
    for (std::size_t i = from; i < head.size(); ++i) {
      // Header lines hold no NUL, and the second line end is the header's last byte.
      if (head[i] == '\0' || (head[i] == '\n' && ++lineEnds == 2 && i + 1 != wanted)) {
        return BufferCheck::kHeaderMalformed;
      }
    }
  }
  return checkBufferLayout(headGrpOffset, collsCount, head, length, wholeRecords, header);
}

BufferFileLock::BufferFileLock(int fd, bool exclusive) : fd_(fd) {
  int result;
  do {
    result = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  } while (result != 0 && errno == EINTR);
  locked_ = result == 0;
}

BufferFileLock::BufferFileLock(int fd, bool exclusive, std::chrono::milliseconds patience) : fd_(fd) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Tried before the deadline is looked at, so even zero patience gets one attempt.
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      locked_ = true;
      return;
    }
    if (errno == EINTR) continue;
    // Any error other than a lock held elsewhere gives up at once, since waiting would not cure
    // it; locked_ then stays false.
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The descriptor is not closed, and the caller must keep it open until here. A flock belongs to
// the open file description, so two of these objects on one descriptor share a single lock, and
// the first to be destroyed releases it for both.
BufferFileLock::~BufferFileLock() {
  if (locked_) ::flock(fd_, LOCK_UN);
}
