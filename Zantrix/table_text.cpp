#include "Zantrix/table_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "Zantrix/value_text.h"

namespace Zantrix {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

// The first eight bytes of `text` as one number, high byte first and padded with zeros: numbers in this order
// rank texts as their bytes (unsigned) do, except that texts equal in these bytes (or in a zero they hold and
// the padding) must be compared further.
std::uint64_t leadingBytes(std::string_view text) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
  std::uint64_t key = 0;
  std::memcpy(&key, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
  return key;
}

// The lines of `text`: its line feeds.
std::size_t lineCount(std::string_view text) {
  std::size_t count = 0;
  for (const char* at = text.data(); const void* found = std::memchr(at, '\n', text.data() + text.size() - at);) {
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

// The field of `line` that starts at or after `*position` (separators before it skipped); *position is then past
// it. Empty when no field is left. The one rule of fields, for splitFields and for the rows TableCells walks.
std::string_view nextField(std::string_view line, std::size_t* position) {
  std::size_t start = *position;
  while (start < line.size() && line[start] == ';') ++start;
  if (start == line.size()) {
    *position = start;
    return {};
  }
  const void* found = std::memchr(line.data() + start, ';', line.size() - start);
  const std::size_t end =
      found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data()) : line.size();
  *position = end;
  return line.substr(start, end - start);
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
  std::size_t position = 0;
  for (std::string_view field = nextField(line, &position); !field.empty(); field = nextField(line, &position)) {
    fields->push_back(field);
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
  const std::size_t lines = lineCount(all);
  const std::size_t rowsAtMost = std::min(lines, all.size() / (2 * columns) + 1);
  columnCells_.resize(columns);
  for (Column& column : columnCells_) {
    column.texts.reserve(rowsAtMost);
    column.leading.reserve(rowsAtMost);
    column.next.reserve(rowsAtMost);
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
    std::size_t position = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string_view field = nextField(line, &position);
      if (field.empty()) return fail(Read::kBadFormat);
      const double number = leadingNumber(field);
      if (!std::isfinite(number)) return fail(Read::kBadFormat);
      Column& column = columnCells_[c];
      column.texts.push_back(field);
      column.leading.push_back(leadingBytes(field));
      column.next.push_back(field.size() > 8 ? leadingBytes(field.substr(8)) : 0);
      column.values.push_back(number);
    }
    if (firstLongRow_ < 0 && !nextField(line, &position).empty()) firstLongRow_ = rows_;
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
  // Texts of eight bytes or fewer are told apart by their first bytes and their length: of two with the same first
  // bytes the shorter is the start of the other (whose further first bytes are zeros) and ranks first, and such a
  // text ranks before every longer one with those first bytes. Longer texts with the same first bytes rank by their
  // next eight bytes the same way, and only texts alike in sixteen bytes by the rest of their text.
  const auto restBefore = [&](const Key& x, const Key& y) {
    const std::uint64_t xNext = column.next[x.row];
    const std::uint64_t yNext = column.next[y.row];
    if (xNext != yNext) return xNext < yNext;
    if (x.size <= 16 || y.size <= 16) return x.size < y.size;
    return text(x.row, c).substr(16) < text(y.row, c).substr(16);
  };
  // A stable radix sort, a digit at a time from the least significant: the length first, as 0 to 8 or "longer", then
  // the first bytes eleven bits at a time from the last; then each run of longer texts with equal first bytes by the
  // rest. One pass counts every digit; a digit all keys share needs no move. A column of few values thus costs no
  // comparison at all.
  constexpr int kDigitBits = 11;
  constexpr int kByteDigits = (64 + kDigitBits - 1) / kDigitBits;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  const auto digitOf = [](const Key& key, int digit) {
    if (digit == 0) return std::min<std::size_t>(key.size, 9);
    return static_cast<std::size_t>((key.leading >> (kDigitBits * (digit - 1))) & (kBuckets - 1));
  };
  std::vector<std::size_t> starts((kByteDigits + 1) * kBuckets);
  for (const Key& key : keys) {
    for (int digit = 0; digit <= kByteDigits; ++digit) ++starts[digit * kBuckets + digitOf(key, digit)];
  }
  std::vector<Key> moved(keys.size());
  for (int digit = 0; digit <= kByteDigits; ++digit) {
    const auto first = starts.begin() + static_cast<std::ptrdiff_t>(digit * kBuckets);
    if (std::find(first, first + kBuckets, keys.size()) != first + kBuckets) continue;
    std::size_t sum = 0;
    for (auto at = first; at != first + kBuckets; ++at) sum += std::exchange(*at, sum);
    for (const Key& key : keys) moved[first[digitOf(key, digit)]++] = key;
    keys.swap(moved);
  }
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t end = first + 1;
    while (end < keys.size() && keys[end].leading == keys[first].leading) ++end;
    std::size_t longer = first;
    while (longer < end && keys[longer].size <= 8) ++longer;
    if (end - longer > 1) std::sort(keys.begin() + longer, keys.begin() + end, restBefore);
    first = end;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view cell = text(keys[i].row, c);
    const Key& key = keys[i];
    const Key& before = keys[i - (i > 0 ? 1 : 0)];
    if (!out->empty() && key.leading == before.leading && key.size == before.size &&
        (key.size <= 8 ||
         (column.next[key.row] == column.next[before.row] && (key.size <= 16 || out->back().text == cell)))) {
      ++out->back().count;
    } else {
      out->push_back({cell, value(keys[i].row, c), 1});
    }
  }
}

}  // namespace Zantrix
