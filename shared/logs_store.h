// The system's database of logs, analyzers and counters under SOFTWARE\Tevrana\Internal: a log is a named list of
// counter titles, an analyzer an AnalyzerConfig with a status under one log, a counter a title with a 64-bit id.
// The control panel creates, changes and deletes them; the training thread stores finished analyzers; the analysis
// service and the notification library read them and turn counter ids back into titles.
//
//   Logs                          logsTitles (REG_MULTI_SZ, creation order)
//   Logs\<log>                    countersTitles, analyzersTitles (REG_MULTI_SZ)
//   Logs\<log>\<analyzer>         the AnalyzerConfig values and status (REG_SZ)
//   Counters\byTitle\<title>      id (REG_BINARY, 8 bytes little-endian), explanation (REG_SZ)
//   Counters\byId\<id>            title (REG_SZ)
//
// Results come through an int out-parameter with the store's one table: -1 failure, -2 log exists, -3 log missing,
// -4 analyzer exists, -5 analyzer missing, -7 empty title (or one holding "\", which would name another key), -8 no
// counters, -9 bad analyzer record, -13 bad status code. Each add or delete is one registry transaction, so a
// failure leaves nothing half written. List readers return a list owned by the function and refilled by the next
// call on the same thread (each thread has its own); callers copy what they keep. Any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shared/analyzer_config.h"

// Analyzer status codes and their stored texts; 0 stands for any other stored text.
inline constexpr int analyzerActivated = 1;
inline constexpr int analyzerTraining = 2;
inline constexpr int analyzerDeactivated = 3;

// Key paths of the store. A title holding "\" must be refused before it reaches one (see isStoreTitle).
std::string logsKey();
std::string logKey(const std::string& logTitle);
std::string analyzerKey(const std::string& logTitle, const std::string& analyzerTitle);
std::string counterByTitleKey(const std::string& counterTitle);
std::string counterByIdKey(std::uint64_t id);

// True for a title that can be a key name of its own: not empty and without "\".
bool isStoreTitle(const std::string& title);

// Writes a list value of the store on `registry` (for callers inside their own platform::Transaction): the titles
// each with its NUL and a final NUL, and an empty list as a value of no bytes. Returns the registry's status.
platform::Status writeStoreList(platform::Registry& registry, const std::string& key, const std::string& name,
                                const std::vector<std::string>& list);

// The log titles. *result: the count; 0 with an empty list when `Logs` or its `logsTitles` is missing (a new or
// cleared store); -1 when they cannot be read or `logsTitles` is not REG_MULTI_SZ.
const std::vector<std::string>& getLogsTitles(int* result);

// Creates a log with its counters and no analyzers and lists it last. *result: the new number of logs; -7 a bad
// log title or an empty (or "\"-holding) counter title; -8 no counters; -2 the log exists (nothing changes); -1
// failure. A missing `logsTitles` counts as an empty list.
void addLog(const std::string& title, const std::vector<std::string>& countersTitles, int* result);

// Deletes a log with its analyzers' keys (their state files stay) and every entry of it in `logsTitles`. *result: the
// number of logs left; -7; -3 no such log; -1 failure (nothing deleted).
void deleteLog(const std::string& title, int* result);

// The log's counter titles in the log's order. *result: the count; -7; -3 no such log; -1 the value is missing or not
// REG_MULTI_SZ.
const std::vector<std::string>& getLogCountersTitles(const std::string& logTitle, int* result);

// The log's analyzer records in `analyzersTitles` order; a record that cannot be read whole or checks badly (a
// threshold above 100, a day interval not of 4 bytes ...) is left out. *result: the number read; -7; -3 no such log;
// -1 `analyzersTitles` missing or not REG_MULTI_SZ.
const std::vector<AnalyzerConfig>& getAnalyzerRecords(const std::string& logTitle, int* result);

// Stores a record under its log, lists it last and marks it activated. *result: the new number of the log's
// analyzers; -7 a bad log or analyzer title; -9 an empty plug-in or state file name, an EMPTY parameter or a
// threshold above 100; -3 no such log; -4 the analyzer exists; -1 failure (nothing stored).
void addTevranaRecord(const std::string& logTitle, const AnalyzerConfig& record, int* result);

// Deletes an analyzer's key (its state file stays) and its entries in `analyzersTitles`. *result: the number of the
// log's analyzers left; -7; -3 no such log; -5 no such analyzer, or the log's `analyzersTitles` is missing or not a
// list (nothing deleted); -1 failure (nothing deleted).
void deleteAnalyzerRecord(const std::string& logTitle, const std::string& analyzerTitle, int* result);

// Changes the `warningLevelThreshold` of a stored analyzer in place: its other values, its status, its place in
// `analyzersTitles` and its state file stay as they are, so nothing is ever half rewritten. *result: 0; -7; -9 a
// threshold above 100; -3 no such log; -5 no such analyzer; -1 failure (nothing changed).
void setAnalyzerThreshold(const std::string& logTitle, const std::string& analyzerTitle, int threshold, int* result);

// *status: 1 to 3, or 0 for another stored text. *result: 0; -7; -3 no such analyzer key; -1 `status` missing or
// not REG_SZ (then *status is 0).
void getAnalyzerStatus(const std::string& logTitle, const std::string& analyzerTitle, int* status, int* result);

// Stores the status text of `status`. *result: 0; -7; -13 a code other than 1 to 3; -3 no such analyzer key; -1
// failure.
void setAnalyzerStatus(const std::string& logTitle, const std::string& analyzerTitle, int status, int* result);

// A new counter id: the time in seconds times a product of two private 15-bit random numbers, so below 2^62. Never
// 0, never all ones, and never an id that `Counters\byId` already holds.
std::uint64_t newCounterId();
// The same against `registry`, for a caller inside a platform::Transaction on it.
std::uint64_t newCounterId(const platform::Registry& registry);

// The id of a counter. *result: 0; -7 a bad title; -1 (with the all-ones id) when its key or 8-byte `id` is missing.
std::uint64_t getCounterIdByTitle(const std::string& counterTitle, int* result);

// The title of a counter id. *result: 0; -1 (with an empty text) when the id has no key or `title`.
std::string getCounterTitleById(std::uint64_t id, int* result);

// The counter's explanation text, read whole. *result: 0 (an empty text when it has none); -7 a bad title; -1 (an
// empty text) when the counter has no key.
std::string getCounterExplanation(const std::string& counterTitle, int* result);

// Deletes everything under Internal, then every file directly in the root folder's States, AnalyzersMessages and
// LogsMessages. *result: 0; -1 when Internal cannot be deleted (nothing else is done).
void clearAllData(int* result);
