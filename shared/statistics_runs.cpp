#include "shared/statistics_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/net.h"
#include "platform/perfcounters.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "shared/byte_codec.h"
#include "shared/counter_title.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "shared/table_cutter.h"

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

// Tables are read in blocks of this size.
constexpr std::size_t kReadBlock = 1 << 16;

// Reads the next block of `fd` into `block` and hands it to `cutter`; false at the end of the file or on a read
// error, which ends the table like its end.
bool cutNextBlock(int fd, std::vector<char>* block, TableCutter& cutter) {
  for (;;) {
    const ssize_t n = ::read(fd, block->data(), block->size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    cutter.take(std::string_view(block->data(), static_cast<std::size_t>(n)));
    return true;
  }
}

// Reads the parser's output while the parser writes it and hands it to a cutter. The file is looked for by its
// name only once the parser runs: the older table in its place was removed before.
class OutputFollower {
 public:
  OutputFollower(const std::filesystem::path& file, TableCutter& cutter) : file_(file), cutter_(cutter) {}

  // Hands over what the parser wrote since the last call; false when there was nothing new.
  bool follow() {
    if (!fd_.valid()) {
      fd_.reset(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd_.valid()) return false;
    }
    return cutNextBlock(fd_.get(), &block_, cutter_);
  }
  // Hands over the rest, once the parser has ended.
  void drain() {
    while (follow()) {
    }
  }

 private:
  const std::filesystem::path& file_;
  TableCutter& cutter_;
  platform::UniqueFd fd_;
  std::vector<char> block_ = std::vector<char>(kReadBlock);
};

// Runs the parser and waits for it; the exit code, or -1 when it could not be run. While the job's gate is closed
// the child is kept stopped, and a cancelled job kills it; the wait is otherwise unlimited. A follower is handed
// the output as it grows: the wait looks at the file again every millisecond while the parser runs (nothing tells
// when it grows), and not at all while the parser is stopped.
int runParser(const std::vector<std::string>& argv, const ProgressIndicator* pauseGate,
              OutputFollower* follower = nullptr) {
  platform::ChildProcess child;
  if (!platform::startProcess(argv, platform::ProcessOptions{}, &child).isOk()) return -1;
  if (pauseGate == nullptr && follower == nullptr) {
    if (!child.wait().isOk()) return -1;
    return child.exitCode();
  }
  bool stopped = false;
  for (;;) {
    const bool grew = follower != nullptr && !stopped && follower->follow();
    const auto wait = follower == nullptr || stopped ? 200 : grew ? 0 : 1;
    const auto status = child.wait(std::chrono::milliseconds(wait));
    if (status.isOk()) break;
    if (status.code() != platform::kWaitTimeout) return -1;
    if (pauseGate == nullptr) continue;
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
  if (follower != nullptr) follower->drain();
  return child.exitCode();
}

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
  auto objects = tableHeaderFields(line1);
  auto counters = tableHeaderFields(line2);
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
                    int* result, const ProgressIndicator* pauseGate, TableCutter* cutter) {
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
  std::optional<OutputFollower> follower;
  if (cutter != nullptr) follower.emplace(outputFile, *cutter);
  if (runParser(argv, pauseGate, follower ? &*follower : nullptr) != 0) return;
  std::ifstream in(outputFile, std::ios::binary);
  if (!in) return;
  *result = 0;
}

void getCountersStatisticsFile(const std::vector<std::string>& countersTitles,
                               const std::filesystem::path& combinedFile, const std::filesystem::path& perLogFile,
                               int* result) {
  *result = -1;
  const platform::UniqueFd in(::open(combinedFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return;
  TableCutter cutter({{countersTitles, perLogFile}});
  std::vector<char> block(kReadBlock);
  while (cutNextBlock(in.get(), &block, cutter)) {
  }
  *result = cutter.finish().front();
}
