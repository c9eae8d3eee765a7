#include "Zantrix/table_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Zantrix/value_text.h"

namespace Zantrix {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

// The first eight bytes of `text` as one number, high byte first and padded with zeros: numbers in this order
// rank texts as their bytes (unsigned) do, except that texts equal in these bytes (or in a zero they hold and
// the padding) must be compared further.
std::uint64_t leadingBytes(std::string_view text) {
  std::uint64_t key = 0;
  const std::size_t n = std::min<std::size_t>(text.size(), 8);
  for (std::size_t i = 0; i < n; ++i) key |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * i);
  return key;
}

}  // namespace

TableTextReader::TableTextReader(const std::string& path, std::size_t maxLineLength)
    : file_(std::fopen(path.c_str(), "rb")), maxLineLength_(maxLineLength), chunk_(kChunkSize) {}

bool TableTextReader::refill() {
  if (file_ == nullptr) return false;
  chunkPosition_ = 0;
  chunkSize_ = std::fread(chunk_.data(), 1, chunk_.size(), file_.get());
  return chunkSize_ > 0;
}

TableTextReader::Line TableTextReader::next(std::string* line) {
  line->clear();
  bool tooLong = false;
  for (;;) {
    if (chunkPosition_ == chunkSize_ && !refill()) return Line::kEnd;
    const char* start = chunk_.data() + chunkPosition_;
    const std::size_t available = chunkSize_ - chunkPosition_;
    const void* found = std::memchr(start, '\n', available);
    const std::size_t take = found != nullptr ? static_cast<const char*>(found) - start : available;
    // Past the limit the rest of the line is skipped, not kept, so an endless line costs no memory.
    if (!tooLong && line->size() + take > maxLineLength_ + 1) {
      tooLong = true;
      line->clear();
    }
    if (!tooLong) line->append(start, take);
    chunkPosition_ += take;
    if (found != nullptr) {
      ++chunkPosition_;
      if (!tooLong && !line->empty() && line->back() == '\r') line->pop_back();
      if (tooLong || line->size() > maxLineLength_) {
        line->clear();
        return Line::kTooLong;
      }
      return Line::kRead;
    }
  }
}

void splitFields(std::string_view line, std::vector<std::string_view>* fields) {
  fields->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ';') ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ';') ++i;
    fields->push_back(line.substr(start, i - start));
  }
}

void TableCells::clear() {
  bytes_.clear();
  columnCells_.clear();
  columns_ = 0;
  rows_ = 0;
  firstLongRow_ = -1;
}

TableCells::Read TableCells::read(const std::string& path, std::size_t maxLineLength) {
  clear();
  {
    struct FileCloser {
      void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) return Read::kNotOpened;
    // As the line reader does, a read error ends the table where it happened.
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      bytes_.reserve(static_cast<std::size_t>(status.st_size) + kChunkSize);
    }
    std::size_t got = 0;
    do {
      const std::size_t size = bytes_.size();
      bytes_.resize(size + kChunkSize);
      got = std::fread(bytes_.data() + size, 1, kChunkSize, file.get());
      bytes_.resize(size + got);
    } while (got > 0);
  }
  // The lines a TableTextReader hands out: each up to its LF, without one CR before it; the rest of a file after
  // its last LF is no line.
  const std::string_view all(bytes_);
  std::size_t position = 0;
  enum class Line { kRead, kEnd, kTooLong };
  const auto next = [&](std::string_view* line) {
    const std::size_t end = all.find('\n', position);
    if (end == std::string_view::npos) return Line::kEnd;
    *line = all.substr(position, end - position);
    position = end + 1;
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    return line->size() > maxLineLength ? Line::kTooLong : Line::kRead;
  };
  const auto fail = [this](Read why) {
    clear();
    return why;
  };

  std::string_view line;
  std::vector<std::string_view> fields;
  if (next(&line) != Line::kRead) return fail(Read::kBadFormat);
  splitFields(line, &fields);
  const std::size_t columns = fields.size();
  if (columns == 0) return fail(Read::kBadFormat);
  // Every row holds at least one character and one separator or line end per column.
  const std::size_t lines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n'));
  const std::size_t rowsAtMost = std::min(lines, all.size() / (2 * columns) + 1);
  columnCells_.resize(columns);
  for (Column& column : columnCells_) {
    column.texts.reserve(rowsAtMost);
    column.leading.reserve(rowsAtMost);
    column.values.reserve(rowsAtMost);
  }
  columns_ = static_cast<int>(columns);
  const auto second = next(&line);
  if (second == Line::kTooLong) return fail(Read::kBadFormat);
  if (second == Line::kEnd) return fail(Read::kNoRows);
  for (;;) {
    const auto got = next(&line);
    if (got == Line::kEnd) break;
    if (got == Line::kTooLong) return fail(Read::kBadFormat);
    splitFields(line, &fields);
    if (fields.size() < columns) return fail(Read::kBadFormat);
    if (fields.size() > columns && firstLongRow_ < 0) firstLongRow_ = rows_;
    for (std::size_t c = 0; c < columns; ++c) {
      const double number = leadingNumber(fields[c]);
      if (!std::isfinite(number)) return fail(Read::kBadFormat);
      Column& column = columnCells_[c];
      column.texts.push_back(fields[c]);
      column.leading.push_back(leadingBytes(fields[c]));
      column.values.push_back(number);
    }
    ++rows_;
  }
  if (rows_ == 0) return fail(Read::kNoRows);
  return Read::kRead;
}

void TableCells::distinctTexts(int c, std::vector<DistinctText>* out) const {
  out->clear();
  struct Key {
    std::uint64_t leading;
    std::uint32_t size;
    int row;
  };
  std::vector<Key> keys(static_cast<std::size_t>(rows_));
  const Column& column = columnCells_[c];
  for (int row = 0; row < rows_; ++row) {
    keys[row] = {column.leading[row], static_cast<std::uint32_t>(column.texts[row].size()), row};
  }
  const auto before = [&](const Key& x, const Key& y) {
    if (x.leading != y.leading) return x.leading < y.leading;
    // Equal first bytes: a text of eight bytes or fewer is the start of the other (whose further first bytes are
    // zeros), so the shorter ranks first; longer texts rank by the rest.
    if (x.size <= 8 || y.size <= 8) return x.size < y.size;
    return text(x.row, c).substr(8) < text(y.row, c).substr(8);
  };
  // By the first bytes with a radix sort, a byte at a time from the last (a byte all keys share needs no move);
  // then each run of equal first bytes by the rest.
  std::vector<Key> moved(keys.size());
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 257> starts{};
    for (const Key& key : keys) ++starts[((key.leading >> shift) & 0xff) + 1];
    if (std::find(starts.begin() + 1, starts.end(), keys.size()) != starts.end()) continue;
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    for (const Key& key : keys) moved[starts[(key.leading >> shift) & 0xff]++] = key;
    keys.swap(moved);
  }
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t end = first + 1;
    while (end < keys.size() && keys[end].leading == keys[first].leading) ++end;
    if (end - first > 1) std::sort(keys.begin() + first, keys.begin() + end, before);
    first = end;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view cell = text(keys[i].row, c);
    if (!out->empty() && keys[i].leading == keys[i - 1].leading && keys[i].size == keys[i - 1].size &&
        (keys[i].size <= 8 || out->back().text == cell)) {
      ++out->back().count;
    } else {
      out->push_back({cell, value(keys[i].row, c), 1});
    }
  }
}

}  // namespace Zantrix
