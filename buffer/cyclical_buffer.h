// The cyclical buffer file: the collector's month-cyclic store of samples, written by kestrun and read by tallox.
// It holds two text header lines naming the counters ("date;time;<objects>" and "Date;Time;<counters>", each
// ended by one LF), then one record per sampling slot of the month: collsCount little-endian doubles (date code
// month × 100 + day, minute of day, one value per counter). The slot of a sample is its minute of the month
// divided by the sampling interval, so the file never grows beyond one month of slots; a slot never written
// reads as zeros, and its date code 0 marks it empty. The layout numbers (header length, doubles per record) are
// stored in the collector's registry key and checked here against the file.
//
// Writers and readers agree on one lock protocol: the collector holds an exclusive flock on the file for each
// record it writes (one positioned write), a reader holds a shared one while it reads one chunk (BufferFileLock).
// The writer waits for its lock a moment at most: a lock held longer is held by a reader that was stopped or by
// someone who only wants the collector to wait, and the record is better written without the lock than lost.
// Everything here is pure or works on a descriptor the caller owns; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kBufferMinutesPerDay = 1440;
inline constexpr int kBufferDaysPerMonth = 31;
// Doubles before the counter values in every record: the date code and the minute of day.
inline constexpr int kBufferFixedFields = 2;

// --- Slots ---------------------------------------------------------------------------------------------------

// The slot of local day `day` (1 … 31), `hour`:`minute` with the interval `interval` minutes (≥ 1):
// ((day − 1) × 1440 + hour × 60 + minute) div interval. Returns −1 for a value out of its range.
int bufferSlotOf(int day, int hour, int minute, int interval);
// The same for a broken-down local time.
int bufferSlotOf(const std::tm& local, int interval);
// The slot holding minute 0 of `day`; day 32 gives the end of the month (the slot after the last one of day 31).
// Returns −1 for a day outside 1 … 32 or an interval below 1.
int bufferFirstSlotOfDay(int day, int interval);
// The number of slots of a month at `interval` minutes: ((31 × 1440 − 1) div interval) + 1; 0 for interval < 1.
int bufferSlotCount(int interval);
// Byte size of one record of `collsCount` doubles.
inline std::int64_t bufferRecordSize(int collsCount) {
  return static_cast<std::int64_t>(collsCount) * 8;
}
// Byte position of `slot`: headGrpOffset + slot × collsCount × 8.
inline std::int64_t bufferSlotPosition(int headGrpOffset, int collsCount, std::int64_t slot) {
  return headGrpOffset + slot * bufferRecordSize(collsCount);
}

// --- Records -------------------------------------------------------------------------------------------------

struct BufferRecord {
  double dateCode = 0;     // month × 100 + day of the sample's local time; 0 marks a slot never written
  double minuteOfDay = 0;  // hour × 60 + minute of the same local time
  std::vector<double> values;
};

// month × 100 + day (31 December is 1231).
inline double bufferDateCode(int month, int day) {
  return month * 100.0 + day;
}
// The record of a sample taken at `local`: its date code and minute of day come from that one reading of the
// clock, as the slot does (bufferSlotOf(local, …)).
BufferRecord bufferRecordAt(const std::tm& local, std::vector<double> values);

// A stored double truncated to an integer the way the reader reads the date code and the minute: toward zero;
// a value that is not finite or lies beyond the int range (a damaged slot) gives 0, which reads as empty.
int bufferTruncate(double stored);
// The month and day of a date code (truncated, then div and mod 100).
inline int bufferCodeMonth(double dateCode) {
  return bufferTruncate(dateCode) / 100;
}
inline int bufferCodeDay(double dateCode) {
  return bufferTruncate(dateCode) % 100;
}

// The record's bytes: its 2 + values.size() doubles, little-endian.
std::vector<std::uint8_t> encodeBufferRecord(const BufferRecord& record);
// Reads one record of size / 8 doubles. Returns false, *out untouched, when size is not a whole number of doubles
// or holds fewer than the two fixed fields.
bool decodeBufferRecord(const std::uint8_t* data, std::size_t size, BufferRecord* out);

// --- Header --------------------------------------------------------------------------------------------------

struct BufferHeader {
  std::string text;                  // both lines with their LF bytes, as in the file
  std::vector<std::string> objects;  // the object part of each counter path, in record order
  std::vector<std::string> counters;
};

// The two header lines for `paths`, in their order. Returns false, *out untouched, when the list is empty or a
// path has no object or counter part (splitCounterPath) or holds ";" or a line end, which would shift every
// column after it.
bool makeBufferHeader(const std::vector<std::string>& paths, std::string* out);
// Reads `bytes` as exactly the two header lines: "date;time" and the objects, LF, "Date;Time" and the counters,
// LF, with as many fields on both lines and nothing after the second LF. Returns false, *out untouched, otherwise.
bool parseBufferHeader(std::string_view bytes, BufferHeader* out);

// --- Layout checks -------------------------------------------------------------------------------------------

enum class BufferCheck {
  kOk,
  kLayoutUnknown,     // a stored layout value is missing (−1) or impossible
  kUnreadable,        // the file's length or header could not be read
  kHeaderBeyondFile,  // the file is shorter than the stored header length
  kHeaderMalformed,   // the file does not begin with two header lines that end at the stored header length
  kCountMismatch,     // the header names another number of counters than the stored record size holds
  kPartialRecord,     // the file ends inside a record (checked only when whole records are required)
};

// A short English text for the check's result, for messages.
const char* bufferCheckText(BufferCheck check);

// The longest header a record of `collsCount` doubles can have: both lines' fixed fields and, for each counter,
// the parts of a path of at most kMaxCounterPathLength characters with their ";". 0 below one counter.
std::uint64_t bufferHeaderLengthLimit(int collsCount);

// Checks the stored layout values against a file of `fileLength` bytes whose first bytes are `head` (at least
// min(headGrpOffset, fileLength) of them). With `wholeRecords`, a file that ends inside a record fails too (what
// the collector demands of a file it goes on writing; a reader accepts the record being written at the end).
// Fills *header when the check passes.
BufferCheck checkBufferLayout(int headGrpOffset, int collsCount, std::string_view head, std::uint64_t fileLength,
                              bool wholeRecords, BufferHeader* header);
// The same for the open file `fd`, read with pread (the file offset is not moved), never reading more of it than
// the header it holds shows to be worth reading (a header length beyond bufferHeaderLengthLimit is
// kHeaderMalformed before anything is read). *fileLength, when given, gets the length that was checked.
BufferCheck checkBufferFile(int fd, int headGrpOffset, int collsCount, bool wholeRecords, BufferHeader* header,
                            std::uint64_t* fileLength = nullptr);

// --- Lock ----------------------------------------------------------------------------------------------------

// How long the collector waits for its exclusive lock before it writes without it. A reader holds its shared lock
// for one chunk read, far less than this.
inline constexpr std::chrono::milliseconds kBufferWriterLockPatience{500};

// How long the parser waits for its shared lock before it reads without it. Any user who can open the file can
// take a lock on it and keep it; the collector holds its own only for a record's write, far less than this.
inline constexpr std::chrono::milliseconds kBufferReaderLockPatience{2000};

// Holds a flock on an open buffer file for the life of the object: exclusive for writing a record, shared for
// reading. locked() is false when it could not be had.
class BufferFileLock {
 public:
  // Waits for the lock as long as it takes (retrying on signals).
  BufferFileLock(int fd, bool exclusive);
  // Waits for the lock at most `patience`, looking again every few milliseconds.
  BufferFileLock(int fd, bool exclusive, std::chrono::milliseconds patience);
  ~BufferFileLock();
  BufferFileLock(const BufferFileLock&) = delete;
  BufferFileLock& operator=(const BufferFileLock&) = delete;

  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};
