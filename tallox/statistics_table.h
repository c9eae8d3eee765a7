// The statistics table: the records of the cyclical buffer that fall into a month, a range of days and a daily
// time window, thinned to a minimum distance in minutes, written as ";"-separated text under two header lines
// (line 1 "time" and each counter's object part, line 2 "Time" and each counter part). The control panel reads
// it for training. StatisticsTable chooses the records (checkRecord) and writes one or two months of them.
//
// The options it is given are changed as it goes, the way the table's rules say: a "current" month or day (0)
// becomes the actual one at the first record that needs it and stays so for the rest of the run.
// One StatisticsTable is used by one thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/cyclical_buffer.h"
#include "tallox/buffer_reader.h"
#include "tallox/local_date.h"
#include "tallox/parser_options.h"

namespace Tallox {

// Where and how the buffer's records lie (from the collector key, checked against the file).
struct BufferGeometry {
  int headGrpOffset = 0;
  int collsCount = 0;
  int interval = 10;  // minutes per slot
};

class StatisticsTable {
 public:
  // Reads through `buffer` (laid out as `geometry`, whose header is `header`) and writes to `output`. `options`
  // and `now` must outlive the table.
  StatisticsTable(BufferReader& buffer, const BufferHeader& header, const BufferGeometry& geometry,
                  ParserOptions& options, const DateSource& now, std::ostream& output);

  // The header (unless "-ngh") and the rows of one month. Returns 0, kCodeLocalTime when the local date cannot be
  // had, or −1 when the buffer could not be read.
  int printStats();
  // A "-days" range from the previous month into the current one: two printStats runs under one header. Returns
  // as printStats does.
  int printStatsTwoMonths();
  // Whether the record with this date code and minute of day is kept; moves the "-i" reference.
  bool checkRecord(double dateCode, double minuteOfDay);

  // Writes what is still buffered to the output. Returns false when the output has failed.
  bool flush();

 private:
  void writeHeader();
  void writeRow(int minute, const std::uint8_t* values);
  // Writes the whole blocks of the pending text.
  void writeBlocks();
  std::int64_t firstSlotPosition(std::int64_t day) const;
  void resolveCurrentDays();

  BufferReader& buffer_;
  const BufferHeader& header_;
  BufferGeometry geometry_;
  std::int64_t recordSize_;
  ParserOptions& options_;
  const DateSource& now_;
  std::ostream& output_;
  // Text not yet handed to the output: pendingSize_ bytes of pending_, which only grows.
  void reserveTail(std::size_t bytes);
  void append(std::string_view text);
  std::vector<char> pending_;
  std::size_t pendingSize_ = 0;
  int currentMonth_ = 0;
  int currentDay_ = 0;
  int lastKeptMinute_ = -1;
};

}  // namespace Tallox
