// Runs of the buffer parser `tallox` (a program in the root folder) and what the store makes of its tables: the
// default logs and the counter registry from its header lines, the statistics table of a training period, and the
// per-log table cut from it that a plug-in learns from. The control panel never reads the collector's buffer itself.
//
// The parser is run from an argv vector, never through a shell, with no window and no inherited descriptors; its
// exit code and its output are both checked. Results come through an int out-parameter with the store's table
// (logs_store.h) and these codes: -1 failure (parser not run or failed, table unreadable, registry failure), -10 a
// period the buffer cannot serve, -11 the per-log table cannot be created, -12 a counter without a column.
//
// Every function runs on the caller's thread. The header-only runs share the file Temporary/temporary of the root
// folder, so createDefaultLogs and getAvailableCountersTitles are called from one thread (the control panel's
// window thread); each training job passes its own files to makeStatistics and getCountersStatisticsFile.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/progress_indicator.h"
#include "shared/table_cutter.h"

// The training period handed to makeStatistics: the first and the last day (times), and the daily window in
// seconds after midnight (86400 is midnight at the end of the day).
struct StatisticsPeriod {
  std::int32_t from = 0;
  std::int32_t till = 0;
  std::int32_t dayTimeFrom = 0;
  std::int32_t dayTimeTill = 0;
};

// The parser program in `root`.
std::filesystem::path parserPath(const std::filesystem::path& root);

// The argv that makeStatistics runs for `period` at `now` (for the months), without empty arguments. Returns 0 with
// *argv set, or -10 when till is before from, the interval is not positive, the daily window lies outside a day, or
// the month-cyclic buffer cannot hold the period: longer than a month, running over a month end that is not the
// one into the current month, starting a year or more before `now`'s month, or in a later month. A period inside one
// earlier month gets "-month".
int statisticsCommandLine(const StatisticsPeriod& period, int intervalSeconds, const std::filesystem::path& parser,
                          const std::filesystem::path& outputFile, std::time_t now, std::vector<std::string>* argv);

// Reads the counters from the parser's header lines and makes one default log per performance object, giving every
// counter a new id (older ids keep their keys, so older alerts keep their titles) and its explanation. The parser's
// output is checked whole before the store is touched, and everything is written in one transaction, so a failed
// run (a missing buffer, a bad header) leaves the store as it was. Logs that are not default logs stay listed after
// the default ones. *result: 0, or -1.
void createDefaultLogs(int* result);

// The counter titles ("object::counter") of the parser's header lines, in column order, without the time column.
// *result: their count, or -1 with an empty list. The list is refilled by the next call on the same thread.
const std::vector<std::string>& getAvailableCountersTitles(int* result);

// Runs the parser over `period` at one row per `intervalSeconds` (rounded up to minutes) into `outputFile`, which is
// deleted first. While `pauseGate` (the training job's indicator, when given) has its gate closed, the parser is kept
// stopped; cancelling the job kills it. A `cutter`, when given, is handed the output while the parser writes it, up
// to its end; its finish() is the caller's, and its results count only when *result is 0. *result: 0 when the
// parser ended with code 0 and its output opens; -10 (see statisticsCommandLine); -1 otherwise.
void makeStatistics(const StatisticsPeriod& period, int intervalSeconds, const std::filesystem::path& outputFile,
                    int* result, const ProgressIndicator* pauseGate = nullptr, TableCutter* cutter = nullptr);

// Copies the columns of `countersTitles` ("object::counter", "time::Time" for the time column) out of the combined
// table into the per-log table as a TableCutter does: in the order of the titles, header lines included, up to the
// first line whose number of fields differs from the header's. *result: the number of lines written; -1 the
// combined table cannot be opened or has no header; -11 the per-log table cannot be created; -12 a title has no
// column (the per-log table is left empty).
void getCountersStatisticsFile(const std::vector<std::string>& countersTitles,
                               const std::filesystem::path& combinedFile, const std::filesystem::path& perLogFile,
                               int* result);
