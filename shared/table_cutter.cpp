#include "shared/table_cutter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/unique_fd.h"

namespace {

// Rows are written in blocks of this size; the taken bytes are kept in a buffer that grows by it.
constexpr std::size_t kBlock = 1 << 16;

// Fields are copied in pieces of this size, which may reach this far past a field's end in its buffer.
constexpr std::size_t kCopySlack = 16;

// Copies `length` bytes from `from` to `to`; both must have kCopySlack bytes of room past them. Fixed-size pieces
// cost less than a copy of a variable length for the few characters of a field.
inline char* copyField(char* to, const char* from, std::size_t length) {
  for (std::size_t done = 0; done < length; done += kCopySlack) std::memcpy(to + done, from + done, kCopySlack);
  return to + length;
}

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

// A per-log table being written. A file that is already empty (a new one) is not truncated: after a truncation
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

}  // namespace

std::vector<std::string> tableHeaderFields(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::vector<std::string> fields;
  for (;;) {
    const auto end = line.find(';');
    fields.emplace_back(line.substr(0, end));
    if (end == std::string_view::npos) return fields;
    line.remove_prefix(end + 1);
  }
}

struct TableCutter::Log {
  // Columns that follow each other in the combined table and in the titles alike: their text, separators included,
  // is copied in one piece.
  struct Run {
    std::size_t first = 0;
    std::size_t count = 0;
  };

  std::vector<std::string> titles;
  TableFile file;
  int result = 0;  // the lines written so far, or the failure
  std::vector<Run> runs;
  std::vector<char> text = std::vector<char>(kBlock);
  std::size_t used = 0;
};

TableCutter::TableCutter(const std::vector<LogTableCut>& logs) {
  for (const auto& cut : logs) {
    auto log = std::make_unique<Log>();
    log->titles = cut.countersTitles;
    if (!log->file.open(cut.perLogFile)) log->result = -11;
    logs_.push_back(std::move(log));
  }
}

TableCutter::~TableCutter() = default;

void TableCutter::take(std::string_view bytes) {
  if (stopped_ || bytes.empty()) return;
  std::size_t end = buffer_.size() - std::min(buffer_.size(), kCopySlack);
  if (buffer_.size() < end + bytes.size() + kCopySlack) buffer_.resize(end + bytes.size() + kCopySlack);
  std::memcpy(buffer_.data() + end, bytes.data(), bytes.size());
  end += bytes.size();

  std::size_t begin = 0;
  while (!stopped_ && scanned_ < end) {
    const void* feed = std::memchr(buffer_.data() + scanned_, '\n', end - scanned_);
    if (feed == nullptr) {
      scanned_ = end;
      break;
    }
    const auto lineEnd = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data());
    cutLine(std::string_view(buffer_.data() + begin, lineEnd - begin));
    begin = scanned_ = lineEnd + 1;
  }
  if (stopped_) {
    buffer_ = {};
    scanned_ = 0;
    return;
  }
  // The start of a line not yet whole stays, moved to the front.
  const std::size_t rest = end - begin;
  if (begin != 0) std::memmove(buffer_.data(), buffer_.data() + begin, rest);
  scanned_ -= begin;
  buffer_.resize(rest + kCopySlack);
}

std::vector<int> TableCutter::finish() {
  const std::size_t end = buffer_.size() - std::min(buffer_.size(), kCopySlack);
  if (!stopped_ && end != 0) cutLine(std::string_view(buffer_.data(), end));
  buffer_ = {};
  std::vector<int> results;
  for (auto& log : logs_) {
    if (log->result == -11) {
      results.push_back(-11);
      continue;
    }
    if (fields_ == 0) log->result = -1;  // no header
    if (log->result >= 0) log->file.write(std::string_view(log->text.data(), log->used));
    if (!log->file.close() && log->result >= 0) log->result = -1;
    results.push_back(log->result);
  }
  return results;
}

void TableCutter::cutLine(std::string_view line) {
  if (fields_ != 0) {
    cutRow(line);
    return;
  }
  headerLines_.emplace_back(line);
  if (headerLines_.size() < 2) return;
  readHeader();
  // The header lines are cut like the rows: each split at ";" only (a carriage return before the line end stays
  // with the last field). They are copied with room for the field copies behind them.
  for (std::string header : headerLines_) {
    if (stopped_) break;
    const std::size_t length = header.size();
    header.resize(length + kCopySlack);
    cutRow(std::string_view(header.data(), length));
  }
  headerLines_ = {};
}

void TableCutter::readHeader() {
  const auto objects = tableHeaderFields(headerLines_[0]);
  const auto counters = tableHeaderFields(headerLines_[1]);
  fields_ = counters.size();
  for (auto& log : logs_) {
    if (log->result < 0) continue;
    for (const auto& title : log->titles) {
      const auto cut = title.find("::");
      const std::string object = cut == std::string::npos ? title : title.substr(0, cut);
      const std::string counter = cut == std::string::npos ? std::string() : title.substr(cut + 2);
      // A later matching column wins; a log may name a counter twice.
      std::optional<std::size_t> column;
      for (std::size_t j = 0; j < counters.size(); ++j) {
        const std::string& objectOfColumn = j < objects.size() ? objects[j] : std::string();
        if (counters[j] == counter && objectOfColumn == object) column = j;
      }
      if (!column) {
        log->result = -12;
        break;
      }
      if (!log->runs.empty() && log->runs.back().first + log->runs.back().count == *column) {
        ++log->runs.back().count;
      } else {
        log->runs.push_back({*column, 1});
      }
    }
  }
}

void TableCutter::cutRow(std::string_view row) {
  if (!splitRow(row, fields_, &starts_)) {
    stopped_ = true;
    return;
  }
  for (auto& log : logs_) {
    if (log->result < 0) continue;
    // Each run's text with the separator or line end behind it.
    std::size_t length = 0;
    for (const auto& run : log->runs) length += starts_[run.first + run.count] - starts_[run.first];
    if (log->text.size() - log->used < length + kCopySlack) log->text.resize(log->used + length + kCopySlack);
    char* to = log->text.data() + log->used;
    for (const auto& run : log->runs) {
      const std::size_t from = starts_[run.first];
      to = copyField(to, row.data() + from, starts_[run.first + run.count] - 1 - from);
      *to++ = ';';
    }
    // A log without titles still has its lines.
    if (log->runs.empty()) {
      *to++ = '\n';
    } else {
      to[-1] = '\n';
    }
    log->used = static_cast<std::size_t>(to - log->text.data());
    ++log->result;
    if (log->used >= kBlock - 4096) {
      log->file.write(std::string_view(log->text.data(), log->used));
      log->used = 0;
    }
  }
}
