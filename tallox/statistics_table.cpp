#include "tallox/statistics_table.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "shared/byte_codec.h"
#include "tallox/parser_report.h"
#include "tallox/value_text.h"

namespace Tallox {

namespace {

// The table goes out in blocks of this size, each at a multiple of it in the file: the file system takes a write
// of whole, aligned blocks into its cache in large pieces, at a good deal less cost than the same bytes unaligned.
constexpr std::size_t kFlushBytes = 1 << 16;
constexpr int kLastMinute = 1439;

// A value of a record (a little-endian double), read in place: the table reads hundreds of thousands of them.
inline double recordValue(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  } else {
    return loadF64LE(bytes);
  }
}

}  // namespace

StatisticsTable::StatisticsTable(BufferReader& buffer, const BufferHeader& header, const BufferGeometry& geometry,
                                 ParserOptions& options, const DateSource& now, std::ostream& output)
    : buffer_(buffer),
      header_(header),
      geometry_(geometry),
      recordSize_(bufferRecordSize(geometry.collsCount)),
      options_(options),
      now_(now),
      output_(output) {
  pending_.resize(kFlushBytes + 4096);
}

std::int64_t StatisticsTable::firstSlotPosition(std::int64_t day) const {
  // Days past the month lie beyond its last slot; keeping them there keeps the product far from overflow.
  day = std::clamp<std::int64_t>(day, 1, kBufferDaysPerMonth + 1);
  const std::int64_t slot = ((day - 1) * kBufferMinutesPerDay) / geometry_.interval;
  return geometry_.headGrpOffset + slot * recordSize_;
}

void StatisticsTable::writeHeader() {
  // Line 1 of the table is the buffer's line 1 without "date;", line 2 the buffer's line 2 without "Date;".
  const std::string& text = header_.text;
  const std::size_t lineEnd = text.find('\n');
  std::string objects = text.substr(text.find(';') + 1, lineEnd - text.find(';') - 1);
  std::replace(objects.begin(), objects.end(), '\\', '_');
  const std::size_t second = text.find(';', lineEnd) + 1;
  append(objects);
  append("\n");
  append(std::string_view(text).substr(second, text.size() - 1 - second));
  append("\n");
}

void StatisticsTable::reserveTail(std::size_t bytes) {
  if (pending_.size() - pendingSize_ < bytes) pending_.resize(pendingSize_ + bytes);
}

void StatisticsTable::append(std::string_view text) {
  reserveTail(text.size());
  std::memcpy(pending_.data() + pendingSize_, text.data(), text.size());
  pendingSize_ += text.size();
}

void StatisticsTable::writeRow(int minute, const std::uint8_t* values) {
  // The row is formatted in place behind the pending text, with room for a row of the longest values.
  const int count = geometry_.collsCount - kBufferFixedFields;
  reserveTail(static_cast<std::size_t>(count) * (kValueTextMax + 1) + 16);
  char* const begin = pending_.data() + pendingSize_;
  char* out = std::to_chars(begin, begin + 16, minute).ptr;
  for (int index = 0; index < count; ++index) {
    *out++ = ';';
    out = writeValueText(recordValue(values + 8 * index), out);
  }
  *out++ = '\n';
  pendingSize_ += static_cast<std::size_t>(out - begin);
  if (pendingSize_ >= kFlushBytes) writeBlocks();
}

void StatisticsTable::writeBlocks() {
  const std::size_t whole = pendingSize_ - pendingSize_ % kFlushBytes;
  output_.write(pending_.data(), static_cast<std::streamsize>(whole));
  // The rest, mostly a part of a row, moves to the front, so that the next write starts at a block boundary too.
  pendingSize_ -= whole;
  std::memmove(pending_.data(), pending_.data() + whole, pendingSize_);
}

bool StatisticsTable::flush() {
  if (pendingSize_ != 0) {
    output_.write(pending_.data(), static_cast<std::streamsize>(pendingSize_));
    pendingSize_ = 0;
  }
  output_.flush();
  return static_cast<bool>(output_);
}

void StatisticsTable::resolveCurrentDays() {
  if (options_.daysFrom == 0 || options_.daysTo == 0) {
    options_.daysFrom = currentDay_;
    options_.daysTo = currentDay_;
  }
}

bool StatisticsTable::checkRecord(double dateCode, double minuteOfDay) {
  const int month = bufferCodeMonth(dateCode);
  const int day = bufferCodeDay(dateCode);
  const int minute = bufferTruncate(minuteOfDay);
  if (month == 0) return false;

  if (options_.month == -1 || options_.month == 0) options_.month = currentMonth_;
  if (month != options_.month) return false;

  if (options_.i != -1) {
    if (lastKeptMinute_ != -1 && std::abs(static_cast<long long>(minute) - lastKeptMinute_) < options_.i) {
      return false;
    }
    lastKeptMinute_ = minute;
  }

  const bool everyDay = options_.e != -1;
  if (options_.starttime != -1) {
    const int start = options_.starttime;
    if (options_.day != -1) {
      if (options_.day == 0) options_.day = currentDay_;
      if (day != options_.day || minute < start) return false;
    } else if (options_.daysFrom != -1) {
      resolveCurrentDays();
      if ((day == options_.daysFrom || everyDay) && minute < start) return false;
    } else if (day == currentDay_ || everyDay) {
      if (minute < start) return false;
    } else {
      return false;
    }
  }

  if (options_.endtime != -1) {
    if (options_.endtime == 0) options_.endtime = kLastMinute;
    const int end = options_.endtime;
    if (options_.day != -1) {
      if (options_.day == 0) options_.day = currentDay_;
      if (day != options_.day || minute > end) return false;
    } else if (options_.daysFrom != -1) {
      resolveCurrentDays();
      if ((day == options_.daysTo || everyDay) && minute > end) return false;
    } else if (day == currentDay_ || everyDay) {
      if (minute > end) return false;
    } else {
      return false;
    }
  }

  if (options_.day != -1) {
    if (options_.day == 0) options_.day = currentDay_;
    if (day != options_.day) return false;
  } else if (options_.daysFrom != -1) {
    resolveCurrentDays();
    if (day < options_.daysFrom || day > options_.daysTo) return false;
  }
  return true;
}

int StatisticsTable::printStats() {
  LocalDate today;
  if (!now_(&today)) return kCodeLocalTime;
  currentMonth_ = today.month;
  currentDay_ = today.day;

  if (options_.ngh == -1) writeHeader();

  std::int64_t start = geometry_.headGrpOffset;
  if (options_.day > 0) {
    start = firstSlotPosition(options_.day);
  } else if (options_.daysFrom > 0) {
    start = firstSlotPosition(options_.daysFrom);
  }
  buffer_.seek(start);
  buffer_.setEnd(-1);
  // The bound follows the options as checkRecord leaves them, since a "current" day becomes a real one there. It is
  // worked out again only when the last day changes, which happens once at most; the check runs for every record.
  std::int64_t boundDay = 0;
  std::int64_t bound = 0;
  auto pastLastDay = [this, &boundDay, &bound]() {
    std::int64_t lastDay = 0;
    if (options_.day > 0) {
      lastDay = options_.day;
    } else if (options_.daysTo > 0) {
      lastDay = options_.daysTo;
    }
    if (lastDay <= 0) return false;
    if (lastDay != boundDay) {
      // The record that begins at the first slot of the next day is still read: with an interval that does not
      // divide a day, that slot also holds the last minutes of the wanted day.
      boundDay = lastDay;
      bound = firstSlotPosition(lastDay + 1);
      buffer_.setEnd(bound + recordSize_);
    }
    return buffer_.position() > bound;
  };
  if (pastLastDay()) return 0;

  while (const std::uint8_t* record = buffer_.next()) {
    if (checkRecord(recordValue(record), recordValue(record + 8))) {
      writeRow(bufferTruncate(recordValue(record + 8)), record + 8 * kBufferFixedFields);
    }
    if (pastLastDay()) break;
  }
  return buffer_.failed() ? -1 : 0;
}

int StatisticsTable::printStatsTwoMonths() {
  LocalDate today;
  if (!now_(&today)) return kCodeLocalTime;
  const int previousMonth = today.month == 1 ? 12 : today.month - 1;

  const std::int32_t daysTo = options_.daysTo;
  options_.month = previousMonth;
  options_.daysTo = kBufferDaysPerMonth;
  if (const int result = printStats(); result != 0) return result;

  options_.daysTo = daysTo;
  options_.daysFrom = 1;
  options_.month = today.month;
  options_.ngh = 0;
  return printStats();
}

}  // namespace Tallox
