// The per-log tables a plug-in learns from, cut out of the combined statistics table of a training run: for each
// log the columns of its counters, in the order of its titles, header lines included, up to the first line whose
// number of fields differs from the header's. One pass over the combined table serves every log of a run, and the
// table can be handed over in pieces as the parser writes it, so that the cut is done by the time the parser ends.
//
// Each log's result is what getCountersStatisticsFile gives (statistics_runs.h): the number of lines written; -1
// the combined table has no header, or the per-log table could not be written; -11 the per-log table cannot be
// created; -12 a title has no column (the per-log table is left empty). Used by one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The fields of a header line of a statistics table as its readers take it: split at ";", with the carriage
// returns and line feeds at its end dropped.
std::vector<std::string> tableHeaderFields(std::string_view line);

// One log's share of the combined table.
struct LogTableCut {
  std::vector<std::string> countersTitles;  // "object::counter", "time::Time" for the time column
  std::filesystem::path perLogFile;
};

class TableCutter {
 public:
  // Creates (or empties) the per-log table of every log.
  explicit TableCutter(const std::vector<LogTableCut>& logs);
  ~TableCutter();
  TableCutter(const TableCutter&) = delete;
  TableCutter& operator=(const TableCutter&) = delete;

  // Takes the next bytes of the combined table, in any pieces: a line may be split anywhere.
  void take(std::string_view bytes);
  // The combined table has ended (a last line without its line feed still counts): writes what is left, closes
  // the per-log tables and returns each log's result, in the order the logs were given. Called once.
  std::vector<int> finish();

 private:
  struct Log;

  void cutLine(std::string_view line);
  void readHeader();
  void cutRow(std::string_view row);

  std::vector<std::unique_ptr<Log>> logs_;
  std::vector<char> buffer_;  // bytes taken, from the start of the first line not yet cut
  std::size_t scanned_ = 0;   // no line feed lies in the buffer before this
  std::vector<std::string> headerLines_;
  std::size_t fields_ = 0;  // the fields of every row, from the header; 0 until it is read
  bool stopped_ = false;    // a line of another shape ended the table
  std::vector<std::size_t> starts_;
};
