#include "shared/statistics_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/net.h"
#include "platform/perfcounters.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "platform/registry.h"
#include "shared/byte_codec.h"
#include "shared/counter_title.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"

namespace {

using platform::Registry;
using platform::Transaction;

constexpr std::int32_t kDaySeconds = 86400;

std::filesystem::path temporaryTable(const std::filesystem::path& root) {
  return root / "Temporary" / "temporary";
}

// Removes a file when it goes out of scope, whichever way the function leaves.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::filesystem::path file) : file_(std::move(file)) {}
  ~RemoveOnExit() {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::filesystem::path file_;
};

std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string clockText(std::int32_t seconds) {
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds % 3600 / 60);
}

bool localDate(std::time_t when, std::tm* out) {
  return localtime_r(&when, out) != nullptr;
}

// Runs the parser and waits for it; the exit code, or -1 when it could not be run. While the job's gate is closed
// the child is kept stopped, and a cancelled job kills it; the wait is otherwise unlimited.
int runParser(const std::vector<std::string>& argv, const ProgressIndicator* pauseGate) {
  platform::ChildProcess child;
  if (!platform::startProcess(argv, platform::ProcessOptions{}, &child).isOk()) return -1;
  if (pauseGate == nullptr) {
    if (!child.wait().isOk()) return -1;
    return child.exitCode();
  }
  bool stopped = false;
  for (;;) {
    const auto status = child.wait(std::chrono::milliseconds(200));
    if (status.isOk()) break;
    if (status.code() != platform::kWaitTimeout) return -1;
    if (pauseGate->cancelled()) {
      child.kill();
      child.wait();
      return -1;
    }
    const bool paused = pauseGate->gateClosed();
    if (paused != stopped) {
      const auto changed = paused ? child.stop() : child.resume();
      if (changed.isOk()) stopped = paused;
    }
  }
  return child.exitCode();
}

// Splits at any of `separators`, keeping empty fields.
std::vector<std::string> split(const std::string& line, const char* separators) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = line.find_first_of(separators, start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// A header line as the readers take it: split at ";", the line end (and a carriage return before it) dropped.
std::vector<std::string> headerFields(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return split(line, ";");
}

// Rows are read and written in blocks of this size (small enough to stay in the heap rather than be mapped anew at
// every cut); a longer line grows the read block to hold it.
constexpr std::size_t kCutBlock = 1 << 16;

// Fields are copied in pieces of this size, which may reach this far past a field's end in its buffer.
constexpr std::size_t kCopySlack = 16;

// Copies `length` bytes from `from` to `to`; both must have kCopySlack bytes of room past them. Fixed-size pieces
// cost less than a copy of a variable length for the few characters of a field.
inline char* copyField(char* to, const char* from, std::size_t length) {
  for (std::size_t done = 0; done < length; done += kCopySlack) std::memcpy(to + done, from + done, kCopySlack);
  return to + length;
}

// Reads a stream forwards line by line in large blocks; kCopySlack bytes behind every line can be read. A line is the text up to its line feed, or the rest of the
// stream when that is not empty; a read error ends the lines like the end of the stream.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}

  // The next line without its line feed, valid until the next call; false at the end.
  bool next(std::string_view* line) {
    for (;;) {
      const char* start = buffer_.data() + begin_;
      const void* feed = end_ > scanned_ ? std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_) : nullptr;
      if (feed != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
        *line = std::string_view(start, length);
        begin_ = scanned_ = begin_ + length + 1;
        return true;
      }
      if (ended_) {
        if (begin_ == end_) return false;
        *line = std::string_view(start, end_ - begin_);
        begin_ = scanned_ = end_;
        return true;
      }
      // The start of a line stays in the buffer and the next block goes behind it.
      const std::size_t rest = end_ - begin_;
      if (begin_ != 0) std::memmove(buffer_.data(), start, rest);
      begin_ = 0;
      scanned_ = end_ = rest;
      if (buffer_.size() - end_ < kCutBlock + kCopySlack) buffer_.resize(end_ + kCutBlock + kCopySlack);
      in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_ - kCopySlack));
      end_ += static_cast<std::size_t>(in_.gcount());
      if (!in_) ended_ = true;
    }
  }

  // Back to the first line.
  void rewind() {
    in_.clear();
    in_.seekg(0);
    begin_ = scanned_ = end_ = 0;
    ended_ = false;
  }

 private:
  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // start of the next line
  std::size_t scanned_ = 0;  // no line feed lies between begin_ and here
  std::size_t end_ = 0;      // end of what was read
  bool ended_ = false;
};

// Finds the fields of a row split at ";": field j runs from (*starts)[j] to (*starts)[j + 1] - 1. False when the
// row has not exactly `count` fields (count > 0).
bool splitRow(std::string_view row, std::size_t count, std::vector<std::size_t>* starts) {
  starts->resize(count + 1);
  std::size_t* const start = starts->data();
  std::size_t fields = 1;
  start[0] = 0;
  const char* const text = row.data();
  const std::size_t length = row.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the high bit of each byte of `found` marks a ";" there, the first byte lowest.
    constexpr std::uint64_t kSeparators = 0x3b3b3b3b3b3b3b3bull;
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    for (; i + 8 <= length; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      const std::uint64_t x = word ^ kSeparators;
      std::uint64_t found = ~(((x & kLow7) + kLow7) | x | kLow7);
      while (found != 0) {
        if (fields == count) return false;
        start[fields++] = i + static_cast<std::size_t>(std::countr_zero(found) / 8) + 1;
        found &= found - 1;
      }
    }
  }
  for (; i < length; ++i) {
    if (text[i] != ';') continue;
    if (fields == count) return false;
    start[fields++] = i + 1;
  }
  if (fields != count) return false;
  start[count] = length + 1;
  return true;
}

// The per-log table being written. A file that is already empty (a new one) is not truncated: after a truncation
// the file system starts writing the whole table out to disk when the file is closed, on the training's time.
class TableFile {
 public:
  // Creates the file or empties it; false when it cannot be.
  bool open(const std::filesystem::path& path) {
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd_.valid()) return false;
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return false;
    return info.st_size == 0 || ::ftruncate(fd_.get(), 0) == 0;
  }
  // Appends `text`; a failure is remembered for close.
  void write(std::string_view text) {
    while (ok_ && !text.empty()) {
      const ssize_t n = ::write(fd_.get(), text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Closes the file; false when a write or the close failed.
  bool close() {
    const bool closed = ::close(fd_.release()) == 0;
    return ok_ && closed;
  }

 private:
  platform::UniqueFd fd_;
  bool ok_ = true;
};

struct HeaderColumns {
  std::vector<std::string> objects;   // per counter column, the time column left out
  std::vector<std::string> counters;  // the same columns' counter parts
};

// Runs the header-only command line and reads the two header lines. Returns false, with nothing read, unless the
// parser ended with code 0 and wrote two header lines of the same number of fields, the time column first, with
// at least one counter whose title can name a key.
bool readParserHeader(const std::filesystem::path& root, HeaderColumns* columns) {
  const auto output = temporaryTable(root);
  RemoveOnExit removeOutput(output);
  std::error_code ec;
  std::filesystem::remove(output, ec);
  const std::vector<std::string> argv = {
      parserPath(root).string(), "-day", "1", "-starttime", "24:00", "-of", output.string()};
  if (runParser(argv, nullptr) != 0) return false;
  std::ifstream in(output, std::ios::binary);
  if (!in) return false;
  std::string line1, line2;
  if (!std::getline(in, line1)) return false;
  // Some parsers name the buffer on a line of its own before the header.
  if (line1.starts_with("cbuffer") && line1.find_first_not_of('\r', 7) == std::string::npos &&
      !std::getline(in, line1)) {
    return false;
  }
  if (!std::getline(in, line2)) return false;
  auto objects = headerFields(line1);
  auto counters = headerFields(line2);
  if (objects.size() != counters.size() || objects.size() < 2) return false;
  if (objects.front() != "time" || counters.front() != "Time") return false;
  objects.erase(objects.begin());
  counters.erase(counters.begin());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].empty() || counters[i].empty() || !isStoreTitle(counterTitle(objects[i], counters[i]))) {
      return false;
    }
  }
  columns->objects = std::move(objects);
  columns->counters = std::move(counters);
  return true;
}

// The explanation of a counter from the performance-data provider; empty when it has none.
std::string explanationOf(const std::string& host, const std::string& object, const std::string& counter) {
  std::string text;
  if (host.empty()) return text;
  const std::string path = "\\\\" + host + "\\" + object + "\\" + counter;
  if (platform::explainCounter(path, &text) != platform::CounterStatus::kValid) text.clear();
  return text;
}

// Writes the default logs and the counters of `columns` in one transaction. False leaves the store unchanged.
bool storeDefaultLogs(const HeaderColumns& columns) {
  auto& registry = Registry::local();
  Transaction transaction(registry);
  if (!transaction.beginStatus().isOk()) return false;
  const std::string byTitle = platform::joinKey(dataRootKey, "Counters\\byTitle");
  const std::string byId = platform::joinKey(dataRootKey, "Counters\\byId");
  if (!registry.createKey(logsKey()).isOk() || !registry.createKey(byTitle).isOk() ||
      !registry.createKey(byId).isOk()) {
    return false;
  }

  // One default log per object, in the order objects first appear; columns of an object that stand apart still
  // join its one log, in column order.
  std::vector<std::string> defaultLogs;
  std::map<std::string, std::vector<std::string>> logCounters;
  for (std::size_t i = 0; i < columns.objects.size(); ++i) {
    const auto& object = columns.objects[i];
    auto [it, added] = logCounters.try_emplace(object);
    if (added) defaultLogs.push_back(object);
    it->second.push_back(counterTitle(object, columns.counters[i]));
  }

  std::vector<std::string> oldLogs;
  if (!registry.getMultiString(logsKey(), "logsTitles", &oldLogs).isOk()) oldLogs.clear();

  for (const auto& log : defaultLogs) {
    // A default log starts anew: its analyzers' keys go (their state files stay).
    if (registry.keyExists(logKey(log)) && !registry.deleteTree(logKey(log)).isOk()) return false;
    if (!registry.createKey(logKey(log)).isOk() ||
        !writeStoreList(registry, logKey(log), "analyzersTitles", {}).isOk() ||
        !writeStoreList(registry, logKey(log), "countersTitles", logCounters[log]).isOk()) {
      return false;
    }
  }

  std::string host;
  if (!platform::hostName(&host).isOk()) host.clear();
  for (std::size_t i = 0; i < columns.objects.size(); ++i) {
    const std::string title = counterTitle(columns.objects[i], columns.counters[i]);
    const std::uint64_t id = newCounterId(registry);
    std::vector<std::uint8_t> idBytes(8);
    storeU64LE(idBytes.data(), id);
    const std::string titleKey = counterByTitleKey(title);
    if (!registry.createKey(titleKey).isOk() || !registry.setBinary(titleKey, "id", idBytes).isOk()) return false;
    const std::string explanation = explanationOf(host, columns.objects[i], columns.counters[i]);
    if (!explanation.empty() && !registry.setString(titleKey, "explanation", explanation).isOk()) return false;
    if (!registry.createKey(counterByIdKey(id)).isOk() ||
        !registry.setString(counterByIdKey(id), "title", title).isOk()) {
      return false;
    }
  }

  // Logs the user made stay listed, after the default ones, as long as their keys are there.
  std::vector<std::string> titles = defaultLogs;
  const std::set<std::string> defaults(defaultLogs.begin(), defaultLogs.end());
  std::set<std::string> kept;
  for (const auto& log : oldLogs) {
    if (defaults.count(log) != 0 || !isStoreTitle(log) || !registry.keyExists(logKey(log))) continue;
    if (kept.insert(log).second) titles.push_back(log);
  }
  if (!writeStoreList(registry, logsKey(), "logsTitles", titles).isOk()) return false;
  return transaction.commit().isOk();
}

}  // namespace

std::filesystem::path parserPath(const std::filesystem::path& root) {
  return root / parserExecutableName;
}

int statisticsCommandLine(const StatisticsPeriod& period, int intervalSeconds, const std::filesystem::path& parser,
                          const std::filesystem::path& outputFile, std::time_t now, std::vector<std::string>* argv) {
  if (period.till < period.from || intervalSeconds <= 0) return -10;
  if (period.dayTimeFrom < 0 || period.dayTimeFrom > kDaySeconds || period.dayTimeTill < 0 ||
      period.dayTimeTill > kDaySeconds) {
    return -10;
  }
  std::tm from{}, till{}, today{};
  if (!localDate(period.from, &from) || !localDate(period.till, &till) || !localDate(now, &today)) return -10;
  const int fromMonth = from.tm_year * 12 + from.tm_mon;
  const int tillMonth = till.tm_year * 12 + till.tm_mon;
  const int currentMonth = today.tm_year * 12 + today.tm_mon;
  // "-month" names a month by its number alone and no record outlives a year in the buffer: a period a year back or
  // more, or one of a month still to come, would be served another year's records of that month number.
  if (fromMonth > currentMonth || currentMonth - fromMonth >= 12) return -10;

  // The buffer keeps one slot per minute of the month, so it holds at most one of each day of the month, and the
  // parser joins two months only as the previous one into the current one.
  std::optional<int> month;
  if (tillMonth == fromMonth) {
    if (fromMonth != currentMonth) month = from.tm_mon + 1;
  } else if (tillMonth == fromMonth + 1) {
    if (till.tm_mday >= from.tm_mday || tillMonth != currentMonth) return -10;
  } else {
    return -10;
  }

  const int minutes = (intervalSeconds - 1) / 60 + 1;
  std::vector<std::string> words = {parser.string()};
  const bool oneDay = from.tm_mday == till.tm_mday;
  if (!oneDay) words.push_back("-e");
  words.insert(words.end(), {"-of", outputFile.string(), "-i", std::to_string(minutes)});
  if (oneDay) {
    words.insert(words.end(), {"-day", std::to_string(from.tm_mday)});
  } else {
    words.insert(words.end(), {"-days", std::to_string(from.tm_mday) + "-" + std::to_string(till.tm_mday)});
  }
  words.insert(words.end(), {"-starttime", clockText(period.dayTimeFrom), "-endtime", clockText(period.dayTimeTill)});
  if (month) words.insert(words.end(), {"-month", std::to_string(*month)});
  *argv = std::move(words);
  return 0;
}

void createDefaultLogs(int* result) {
  *result = -1;
  const auto root = storedRootDirectory();
  std::error_code ec;
  std::filesystem::create_directories(root / "Temporary", ec);
  std::filesystem::create_directories(root / "States", ec);
  HeaderColumns columns;
  if (!readParserHeader(root, &columns)) return;
  if (!storeDefaultLogs(columns)) return;
  *result = 0;
}

const std::vector<std::string>& getAvailableCountersTitles(int* result) {
  thread_local std::vector<std::string> titles;
  titles.clear();
  *result = -1;
  const auto root = storedRootDirectory();
  std::error_code ec;
  std::filesystem::create_directories(root / "Temporary", ec);
  HeaderColumns columns;
  if (!readParserHeader(root, &columns)) return titles;
  for (std::size_t i = 0; i < columns.objects.size(); ++i) {
    titles.push_back(counterTitle(columns.objects[i], columns.counters[i]));
  }
  *result = static_cast<int>(titles.size());
  return titles;
}

void makeStatistics(const StatisticsPeriod& period, int intervalSeconds, const std::filesystem::path& outputFile,
                    int* result, const ProgressIndicator* pauseGate) {
  *result = -1;
  std::vector<std::string> argv;
  if (int rc = statisticsCommandLine(period, intervalSeconds, parserPath(storedRootDirectory()), outputFile,
                                     std::time(nullptr), &argv);
      rc != 0) {
    *result = rc;
    return;
  }
  // An older table left in its place would otherwise pass for the output of a parser that failed.
  std::error_code ec;
  std::filesystem::remove(outputFile, ec);
  if (runParser(argv, pauseGate) != 0) return;
  std::ifstream in(outputFile, std::ios::binary);
  if (!in) return;
  *result = 0;
}

void getCountersStatisticsFile(const std::vector<std::string>& countersTitles,
                               const std::filesystem::path& combinedFile, const std::filesystem::path& perLogFile,
                               int* result) {
  *result = -1;
  struct Wanted {
    std::string object;
    std::string counter;
    std::optional<std::size_t> column;
  };
  std::vector<Wanted> wanted;
  for (const auto& title : countersTitles) {
    const auto cut = title.find("::");
    if (cut == std::string::npos) {
      wanted.push_back({title, std::string(), std::nullopt});
    } else {
      wanted.push_back({title.substr(0, cut), title.substr(cut + 2), std::nullopt});
    }
  }
  std::ifstream in(combinedFile, std::ios::binary);
  if (!in) return;
  TableFile out;
  if (!out.open(perLogFile)) {
    *result = -11;
    return;
  }
  LineReader lines(in);
  std::string_view line;
  if (!lines.next(&line)) return;
  const auto objects = headerFields(std::string(line));
  if (!lines.next(&line)) return;
  const auto counters = headerFields(std::string(line));
  for (std::size_t j = 0; j < counters.size(); ++j) {
    const std::string& object = j < objects.size() ? objects[j] : std::string();
    // Every title naming the column gets it (a log may name a counter twice); a later matching column wins.
    for (auto& w : wanted) {
      if (w.counter == counters[j] && w.object == object) w.column = j;
    }
  }
  if (std::any_of(wanted.begin(), wanted.end(), [](const Wanted& w) { return !w.column; })) {
    *result = -12;
    return;
  }
  std::vector<std::size_t> columns;
  for (const auto& w : wanted) columns.push_back(*w.column);

  // The header lines are cut like the rows: from the start again, each line split at ";" only (a carriage return
  // before the line end stays with the last field).
  lines.rewind();
  int written = 0;
  std::vector<std::size_t> starts;
  std::vector<char> text(kCutBlock);
  std::size_t used = 0;
  while (lines.next(&line)) {
    if (!splitRow(line, counters.size(), &starts)) break;
    std::size_t length = 0;
    for (const std::size_t column : columns) length += starts[column + 1] - starts[column];
    if (text.size() - used < length + kCopySlack) text.resize(used + length + kCopySlack);
    char* to = text.data() + used;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) *to++ = ';';
      const std::size_t from = starts[columns[i]];
      to = copyField(to, line.data() + from, starts[columns[i] + 1] - 1 - from);
    }
    *to++ = '\n';
    used = static_cast<std::size_t>(to - text.data());
    ++written;
    if (used >= kCutBlock - 4096) {
      out.write(std::string_view(text.data(), used));
      used = 0;
    }
  }
  out.write(std::string_view(text.data(), used));
  if (!out.close()) return;
  *result = written;
}
