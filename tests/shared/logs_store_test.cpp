/*
 * Checks the store of logs, analyzer records, counter ids and explanations that lives in the
 * registry, together with the files that clearing it removes. Tests go through the store's own
 * functions for normal use and write registry values directly to set up damaged states. Results
 * come back through an int pointer: negative codes tell why a call failed, and the two add
 * functions report the new length of their list. A log has to exist before records can be added to
 * it. Where a refused call must change nothing, a registry snapshot taken before it is compared
 * with one taken after it.
 */
#include "shared/logs_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "shared/byte_codec.h"
#include "shared/random_source.h"
#include "shared/registry_store.h"
#include "test_support.h"

namespace {

using platform::Registry;
using testing_support::registrySnapshot;

// The default counters of a test log, written as object and counter joined by "::". Tests that
// don't care about counters leave the argument of add() out.
const std::vector<std::string> kCounters = {"Processor(_Total)::% Processor Time", "Memory::Available Bytes"};

// Sets up a store with its root folder inside the scratch folder of machine_. gtest builds a new
// fixture object for each test. The static helpers turn the store's result pointer into a return
// value or read a list straight from the registry.
class StoreTest : public ::testing::Test {
 protected:
  // A failed assertion in SetUp keeps gtest from running the test body, so no test works on a
  // store without this root folder.
  void SetUp() override {
    root_ = machine_.scratch() / "root";
    std::filesystem::create_directories(root_);
    ASSERT_EQ(setStringOption("", "rootDirectory", root_.string()), 0);
  }

  // Returns the result code of addLog: the number of listed logs after a success, a negative code
  // after a refusal.
  static int add(const std::string& log, const std::vector<std::string>& counters = kCounters) {
    int result = 0;
    addLog(log, counters, &result);
    return result;
  }

  // Returns a copy, so a later getLogsTitles call can't change what the caller holds. The result
  // code is dropped; tests that need it call getLogsTitles themselves.
  static std::vector<std::string> logs() {
    int result = 0;
    return getLogsTitles(&result);
  }

  // A record that the store accepts; tests spoil single fields of it. The parameters cover a
  // float, an integer and a text value, and the "=" in the text has to survive storing. The
  // limits, steps and descriptions are given so that the round trip can show that they are not
  // stored. Neither of the two files named here has to exist for a record to be added.
  AnalyzerConfig record(const std::string& title) const {
    AnalyzerConfig r(title);
    r.pluginFileName = (root_ / "Plugins" / "Zantrix.so").string();
    r.stateFileName = (root_ / "States" / (title + ".state")).string();
    r.parameters.emplace_back("probability threshold", "p", 0.99, 0.95, 0.0, 1.0);
    r.parameters.emplace_back("number of eras", "e", 10000, 10000, 0, 2147483647, 1);
    r.parameters.emplace_back("file with rules", "f", "/tmp/rules=1", "");
    r.usesTime = true;
    r.dayInterval = DayInterval(1700000000, 1700600000);
    // Times of day are seconds since midnight: 8:00 is 28800 and 17:45 is 63900.
    r.dayTimeIntervalFrom = 8 * 3600;
    r.dayTimeIntervalTill = 17 * 3600 + 45 * 60;
    r.warningLevelThreshold = 60;
    return r;
  }

  static int addRecord(const std::string& log, const AnalyzerConfig& r) {
    int result = 0;
    addTevranaRecord(log, r, &result);
    return result;
  }

  // Reads the raw list instead of calling getAnalyzerRecords, which leaves unreadable records out,
  // so tests see the listed titles and their order as stored.
  static std::vector<std::string> analyzerTitles(const std::string& log) {
    std::vector<std::string> titles;
    Registry::local().getMultiString(logKey(log), "analyzersTitles", &titles);
    return titles;
  }

  testing_support::MachineScope machine_;
  std::filesystem::path root_;
};

TEST_F(StoreTest, EmptyAndClearedStoreHasNoLogs) {
  // Starting at 7 shows that the 0 expected below was really written by the call.
  int result = 7;
  EXPECT_TRUE(getLogsTitles(&result).empty());
  EXPECT_EQ(result, 0);
  ASSERT_EQ(add("Mine"), 1);
  clearAllData(&result);
  ASSERT_EQ(result, 0);
  // After the clearing there is no list at all, and that reads as an empty store with result 0,
  // not as a failure.
  EXPECT_TRUE(getLogsTitles(&result).empty());
  EXPECT_EQ(result, 0);
}

TEST_F(StoreTest, AddLogKeepsOrderAndRefusesBadInput) {
  EXPECT_EQ(add("First"), 1);
  EXPECT_EQ(add("Second", {"Memory::Available Bytes"}), 2);
  EXPECT_EQ(logs(), (std::vector<std::string>{"First", "Second"}));
  int result = 0;
  EXPECT_EQ(getLogCountersTitles("First", &result), kCounters);
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(analyzerTitles("First").empty());

  const std::string before = registrySnapshot(dataRootKey);
  struct Refusal {
    std::string title;
    std::vector<std::string> counters;
    int code;
  };
  // A backslash separates registry keys, so "First\Analyzer" would name a key below the log
  // "First"; such names get -7, as empty ones do. A log without counters gets -8. The last case
  // has good counters but a title already in use, which gives -2.
  const Refusal refusals[] = {
      {"", kCounters, -7},
      {"Third", {}, -8},
      {"Third", {"Memory::Available Bytes", ""}, -7},
      {"Third\\Sub", kCounters, -7},
      {"First\\Analyzer", kCounters, -7},
      {"Third", {"Weird\\Object::Counter"}, -7},
      {"First", {"Memory::Cache Bytes"}, -2},
  };
  for (const auto& r : refusals) EXPECT_EQ(add(r.title, r.counters), r.code) << r.title;
  EXPECT_EQ(registrySnapshot(dataRootKey), before);
}

TEST_F(StoreTest, AddLogToleratesAMissingListButNotABrokenOne) {
  auto& registry = Registry::local();
  // The logs key exists here but has no logsTitles value, and the first add has to cope with that.
  ASSERT_TRUE(registry.createKey(logsKey()).isOk());
  EXPECT_EQ(add("First"), 1);
  // Only the list goes, not the key of "First". The next add starts a new list, so its result is 1
  // and "First" is no longer listed.
  ASSERT_TRUE(registry.deleteValue(logsKey(), "logsTitles").isOk());
  EXPECT_EQ(add("Second"), 1);
  EXPECT_EQ(logs(), (std::vector<std::string>{"Second"}));

  // A list of another type is a failure, and the failed add leaves no log key behind.
  ASSERT_TRUE(registry.setString(logsKey(), "logsTitles", "Second").isOk());
  EXPECT_EQ(add("Third"), -1);
  EXPECT_FALSE(registry.keyExists(logKey("Third")));
  int result = 0;
  getLogsTitles(&result);
  EXPECT_EQ(result, -1);
}

TEST_F(StoreTest, DeleteLog) {
  ASSERT_EQ(add("A"), 1);
  ASSERT_EQ(add("B"), 2);
  // With a record inside, the log's key has a key below it, so the deletion has to remove a whole
  // tree.
  ASSERT_EQ(addRecord("A", record("rules")), 1);
  auto& registry = Registry::local();
  // "A" is listed twice so that the deletion has to drop both entries; "B" alone remains.
  ASSERT_TRUE(registry.setMultiString(logsKey(), "logsTitles", {"A", "B", "A"}).isOk());

  int result = 0;
  // "A\rules" would name the analyzer's key, not a log.
  deleteLog("A\\rules", &result);
  EXPECT_EQ(result, -7);
  EXPECT_TRUE(registry.keyExists(analyzerKey("A", "rules")));
  deleteLog("", &result);
  EXPECT_EQ(result, -7);
  deleteLog("C", &result);
  EXPECT_EQ(result, -3);

  deleteLog("A", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(logs(), (std::vector<std::string>{"B"}));
  EXPECT_FALSE(registry.keyExists(logKey("A")));
  // The counters of a deleted log are answered like those of a log that never existed, with -3.
  getLogCountersTitles("A", &result);
  EXPECT_EQ(result, -3);
}

TEST_F(StoreTest, RecordRoundTrip) {
  ASSERT_EQ(add("Log"), 1);
  const AnalyzerConfig stored = record("rules");
  ASSERT_EQ(addRecord("Log", stored), 1);
  // The second record covers the other side: no parameters and usesTime false. An empty parameter
  // list has to read back as a good record.
  AnalyzerConfig second = record("second");
  second.parameters.clear();
  second.usesTime = false;
  ASSERT_EQ(addRecord("Log", second), 2);

  int result = 0;
  const auto records = getAnalyzerRecords("Log", &result);
  ASSERT_EQ(result, 2);
  ASSERT_EQ(records.size(), 2u);
  const AnalyzerConfig& back = records[0];
  EXPECT_EQ(back.title, "rules");
  EXPECT_EQ(back.pluginFileName, stored.pluginFileName);
  EXPECT_EQ(back.stateFileName, stored.stateFileName);
  EXPECT_TRUE(back.usesTime);
  EXPECT_EQ(back.dayInterval, stored.dayInterval);
  EXPECT_EQ(back.dayTimeIntervalFrom, stored.dayTimeIntervalFrom);
  EXPECT_EQ(back.dayTimeIntervalTill, stored.dayTimeIntervalTill);
  EXPECT_EQ(back.warningLevelThreshold, 60);
  // Only titles and values are stored; limits read back as 0 and descriptions as empty.
  ASSERT_EQ(back.parameters.size(), 3u);
  EXPECT_STREQ(back.parameters[0].getTitle(), "probability threshold");
  EXPECT_EQ(back.parameters[0].getFloatValue(), 0.99);
  EXPECT_EQ(back.parameters[0].getFloatMaximum(), 0.0);
  EXPECT_EQ(back.parameters[1].getIntValue(), 10000);
  EXPECT_EQ(back.parameters[1].getIntStep(), 0);
  EXPECT_STREQ(back.parameters[2].getStringValue(), "/tmp/rules=1");
  EXPECT_STREQ(back.parameters[2].getDescription(), "");
  EXPECT_TRUE(records[1].parameters.empty());
  EXPECT_FALSE(records[1].usesTime);

  int status = 0;
  // The record sets no status of its own; adding it stores "activated".
  getAnalyzerStatus("Log", "rules", &status, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, analyzerActivated);
}

// A text longer than 900 characters and one of 701 have to come back uncut, so reading can't rely
// on a short buffer of fixed size.
TEST_F(StoreTest, LongTextValuesReadWhole) {
  ASSERT_EQ(add("Log"), 1);
  AnalyzerConfig r = record("long");
  r.stateFileName = (root_ / "States" / std::string(900, 's')).string();
  r.pluginFileName = "/" + std::string(700, 'p');
  ASSERT_EQ(addRecord("Log", r), 1);
  int result = 0;
  const auto records = getAnalyzerRecords("Log", &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(records[0].stateFileName, r.stateFileName);
  EXPECT_EQ(records[0].pluginFileName, r.pluginFileName);
}

TEST_F(StoreTest, BadRecordsAreRefusedWholly) {
  ASSERT_EQ(add("Log"), 1);
  ASSERT_EQ(addRecord("Log", record("exists")), 1);
  // Taken once before the refusals and compared once after them, so a change left behind by one of
  // the refused calls would show.
  const std::string before = registrySnapshot(dataRootKey);

  struct Refusal {
    const char* name;
    std::string log;
    AnalyzerConfig record;
    int code;
  };
  std::vector<Refusal> refusals;
  refusals.push_back({"empty log", "", record("a"), -7});
  refusals.push_back({"log with backslash", "Log\\x", record("a"), -7});
  refusals.push_back({"title with backslash", "Log", record("a\\b"), -7});
  // An empty title counts as an incomplete record and gives -9, while an empty log name gives -7.
  refusals.push_back({"empty title", "Log", record(""), -9});
  refusals.push_back({"no such log", "Other", record("a"), -3});
  refusals.push_back({"exists", "Log", record("exists"), -4});
  AnalyzerConfig r = record("a");
  r.pluginFileName.clear();
  refusals.push_back({"no plug-in", "Log", r, -9});
  r = record("a");
  r.stateFileName.clear();
  refusals.push_back({"no state file", "Log", r, -9});
  r = record("a");
  // 101 is just above the highest threshold; ThresholdChangesInPlace shows that 100 is still
  // accepted.
  r.warningLevelThreshold = 101;
  refusals.push_back({"threshold 101", "Log", r, -9});
  r = record("a");
  r.parameters.emplace_back();  // such a record can be moved but not copied
  refusals.push_back({"EMPTY parameter", "Log", std::move(r), -9});
  for (const auto& c : refusals) EXPECT_EQ(addRecord(c.log, c.record), c.code) << c.name;
  EXPECT_EQ(registrySnapshot(dataRootKey), before);

  // A failure late in the add (the log's list is broken) takes back everything written before it.
  ASSERT_TRUE(Registry::local().setString(logKey("Log"), "analyzersTitles", "exists").isOk());
  // "late" passes the checks on the record itself, so the add fails only at the list, which now
  // holds a plain string instead of a list of strings.
  EXPECT_EQ(addRecord("Log", record("late")), -1);
  EXPECT_FALSE(Registry::local().keyExists(analyzerKey("Log", "late")));
}

// Adds six good records and damages four of them directly in the registry, each in its own way. A
// damaged record must drop out without hiding the good ones listed after it.
TEST_F(StoreTest, UnreadableRecordsAreLeftOut) {
  ASSERT_EQ(add("Log"), 1);
  for (const char* title : {"good", "threshold", "shortDay", "typeless", "noParameters", "good2"}) {
    ASSERT_GT(addRecord("Log", record(title)), 0) << title;
  }
  auto& registry = Registry::local();
  // The store refuses 101 when a record is added, so the value has to be written past it.
  ASSERT_TRUE(registry.setDword(analyzerKey("Log", "threshold"), "warningLevelThreshold", 101).isOk());
  // Two bytes are too short for a day, which takes four.
  ASSERT_TRUE(registry.setBinary(analyzerKey("Log", "shortDay"), "dayIntervalFrom", {1, 2}).isOk());
  ASSERT_TRUE(registry.setDword(analyzerKey("Log", "typeless"), "stateFileName", 3).isOk());
  // A missing parameters value makes the record unreadable, unlike the stored empty list in
  // RecordRoundTrip.
  ASSERT_TRUE(registry.deleteValue(analyzerKey("Log", "noParameters"), "parameters").isOk());
  // The till day may be stored with any type as long as it has 4 bytes.
  ASSERT_TRUE(registry.setDword(analyzerKey("Log", "good2"), "dayIntervalTill", 1700600000).isOk());
  // A listed title that names a deeper key is not followed.
  ASSERT_TRUE(registry
                  .setMultiString(
                      logKey("Log"), "analyzersTitles",
                      {"good", "threshold", "shortDay", "typeless", "noParameters", "good2", "good\\deeper", "missing"})
                  .isOk());
  int result = 0;
  const auto records = getAnalyzerRecords("Log", &result);
  // The result counts the records returned, not the titles listed: eight are listed, and 2 is
  // reported.
  ASSERT_EQ(result, 2);
  EXPECT_EQ(records[0].title, "good");
  EXPECT_EQ(records[1].title, "good2");
  EXPECT_EQ(records[1].dayInterval.till, 1700600000);

  getAnalyzerRecords("", &result);
  EXPECT_EQ(result, -7);
  getAnalyzerRecords("Nope", &result);
  EXPECT_EQ(result, -3);
  // A missing analyzer list is a failure, whereas a missing list of logs in a cleared store reads
  // as empty.
  ASSERT_TRUE(registry.deleteValue(logKey("Log"), "analyzersTitles").isOk());
  getAnalyzerRecords("Log", &result);
  EXPECT_EQ(result, -1);
}

TEST_F(StoreTest, DeleteAndAddAgainMovesTheRecordLast) {
  ASSERT_EQ(add("Log"), 1);
  ASSERT_EQ(addRecord("Log", record("one")), 1);
  ASSERT_EQ(addRecord("Log", record("two")), 2);
  std::filesystem::create_directories(root_ / "States");
  // The state file is made here so that the test can show it outlives both the deletion of its
  // record and the adding again.
  testing_support::writeFile(record("one").stateFileName, "state");

  int result = 0;
  deleteAnalyzerRecord("Log", "one", &result);
  EXPECT_EQ(result, 1);
  AnalyzerConfig changed = record("one");
  changed.warningLevelThreshold = 80;
  // The record is appended, not put back in its old place: "two" moves to the front and the list
  // has two entries again.
  EXPECT_EQ(addRecord("Log", changed), 2);
  EXPECT_EQ(analyzerTitles("Log"), (std::vector<std::string>{"two", "one"}));
  EXPECT_TRUE(std::filesystem::exists(record("one").stateFileName));

  // A record whose state file name cannot be read can still be deleted.
  ASSERT_TRUE(Registry::local().deleteValue(analyzerKey("Log", "two"), "stateFileName").isOk());
  deleteAnalyzerRecord("Log", "two", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(analyzerTitles("Log"), (std::vector<std::string>{"one"}));

  // The log exists but the analyzer is gone, which gives -5; a missing log gives -3.
  deleteAnalyzerRecord("Log", "two", &result);
  EXPECT_EQ(result, -5);
  deleteAnalyzerRecord("Nope", "one", &result);
  EXPECT_EQ(result, -3);
  deleteAnalyzerRecord("Log", "", &result);
  EXPECT_EQ(result, -7);

  // Without a list that can be read nothing is deleted: writing it anew would drop every other analyzer.
  ASSERT_TRUE(Registry::local().setString(logKey("Log"), "analyzersTitles", "one").isOk());
  // The unreadable list is reported with the same -5 as an unknown analyzer, so the key has to be
  // checked too: it must still be there.
  deleteAnalyzerRecord("Log", "one", &result);
  EXPECT_EQ(result, -5);
  EXPECT_TRUE(Registry::local().keyExists(analyzerKey("Log", "one")));
  ASSERT_TRUE(Registry::local().deleteValue(logKey("Log"), "analyzersTitles").isOk());
  deleteAnalyzerRecord("Log", "one", &result);
  EXPECT_EQ(result, -5);
  EXPECT_TRUE(Registry::local().keyExists(analyzerKey("Log", "one")));
}

TEST_F(StoreTest, ThresholdChangesInPlace) {
  ASSERT_EQ(add("Log"), 1);
  ASSERT_EQ(addRecord("Log", record("one")), 1);
  ASSERT_EQ(addRecord("Log", record("two")), 2);
  int result = 1;
  // A new record is "activated", so the status is changed first. If setting the threshold wrote
  // the record anew, the status would fall back and the check at the end would show it.
  setAnalyzerStatus("Log", "one", analyzerDeactivated, &result);
  ASSERT_EQ(result, 0);
  // This copies the record out of the returned list, so the later calls can't change it.
  const AnalyzerConfig before = getAnalyzerRecords("Log", &result)[0];
  struct Case {
    const char* log;
    const char* analyzer;
    int threshold;
    int result;
    int stored;  // "one"'s threshold afterwards
  };
  // The cases run in order on the same record. 0 and 100 are accepted as the ends of the range;
  // the calls after them are refused, so the stored value stays 100.
  const Case cases[] = {{"Log", "one", 0, 0, 0},     {"Log", "one", 100, 0, 100}, {"Log", "one", 101, -9, 100},
                        {"Log", "one", -1, -9, 100}, {"Log", "six", 5, -5, 100},  {"Nope", "one", 5, -3, 100},
                        {"Log", "", 5, -7, 100}};
  for (const auto& c : cases) {
    setAnalyzerThreshold(c.log, c.analyzer, c.threshold, &result);
    EXPECT_EQ(result, c.result) << c.analyzer << " " << c.threshold;
    const auto records = getAnalyzerRecords("Log", &result);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "one");
    EXPECT_EQ(records[0].warningLevelThreshold, c.stored) << c.threshold;
    // The neighbour "two" keeps the 60 from record() in every round.
    EXPECT_EQ(records[1].warningLevelThreshold, 60);
  }
  // Everything else of the record stays: its status, its place, its parameters.
  int status = 0;
  getAnalyzerStatus("Log", "one", &status, &result);
  EXPECT_EQ(status, analyzerDeactivated);
  EXPECT_EQ(analyzerTitles("Log"), (std::vector<std::string>{"one", "two"}));
  AnalyzerConfig after = getAnalyzerRecords("Log", &result)[0];
  after.warningLevelThreshold = before.warningLevelThreshold;
  EXPECT_EQ(after.stateFileName, before.stateFileName);
  EXPECT_EQ(after.parameters, before.parameters);
}

TEST_F(StoreTest, AnalyzerStatus) {
  ASSERT_EQ(add("Log"), 1);
  ASSERT_EQ(addRecord("Log", record("a")), 1);
  struct Case {
    int code;
    int result;
    const char* stored;  // the stored text afterwards
  };
  // The accepted codes come first. The refused ones must then leave the last good text,
  // "activated", in place.
  const Case cases[] = {{analyzerTraining, 0, "training"},
                        {analyzerDeactivated, 0, "deactivated"},
                        {analyzerActivated, 0, "activated"},
                        {0, -13, "activated"},
                        {4, -13, "activated"},
                        {-1, -13, "activated"}};
  for (const auto& c : cases) {
    int result = 1;
    setAnalyzerStatus("Log", "a", c.code, &result);
    EXPECT_EQ(result, c.result) << c.code;
    platform::Value value;
    ASSERT_TRUE(Registry::local().queryValue(analyzerKey("Log", "a"), "status", &value).isOk());
    // The raw bytes are compared, with the closing NUL that belongs to the stored text:
    // "activated" takes 10 bytes.
    EXPECT_EQ(std::string(value.data.begin(), value.data.end()), std::string(c.stored) + '\0') << c.code;
  }
  int status = -1, result = 1;
  // A text that is no known status is not a failure: the result is 0 and the status is 0. A value
  // of the wrong type, as set below, gives -1.
  ASSERT_TRUE(Registry::local().setString(analyzerKey("Log", "a"), "status", "sleeping").isOk());
  getAnalyzerStatus("Log", "a", &status, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(Registry::local().setDword(analyzerKey("Log", "a"), "status", 1).isOk());
  getAnalyzerStatus("Log", "a", &status, &result);
  EXPECT_EQ(result, -1);
  // An unknown analyzer gives -3 here, while setAnalyzerThreshold answers -5 for one.
  getAnalyzerStatus("Log", "b", &status, &result);
  EXPECT_EQ(result, -3);
  setAnalyzerStatus("Log", "b", 1, &result);
  EXPECT_EQ(result, -3);
  setAnalyzerStatus("", "a", 1, &result);
  EXPECT_EQ(result, -7);
}

// Writes both directions of a counter's entry by hand: under its title the id as 8 little-endian
// bytes, and under its id in decimal digits the title. The lookups then have to find one from the
// other.
TEST_F(StoreTest, CounterIds) {
  auto& registry = Registry::local();
  const std::uint64_t id = 1234567890123ull;
  std::vector<std::uint8_t> bytes(8);
  storeU64LE(bytes.data(), id);
  ASSERT_TRUE(registry.createKey(counterByTitleKey("Memory::Available Bytes")).isOk());
  ASSERT_TRUE(registry.setBinary(counterByTitleKey("Memory::Available Bytes"), "id", bytes).isOk());
  ASSERT_TRUE(registry.createKey(counterByIdKey(id)).isOk());
  ASSERT_TRUE(registry.setString(counterByIdKey(id), "title", "Memory::Available Bytes").isOk());
  EXPECT_EQ(counterByIdKey(id), "SOFTWARE\\Tevrana\\Internal\\Counters\\byId\\1234567890123");

  int result = 1;
  EXPECT_EQ(getCounterIdByTitle("Memory::Available Bytes", &result), id);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(getCounterTitleById(id, &result), "Memory::Available Bytes");
  EXPECT_EQ(result, 0);

  // An id with all bits set is the answer when there is none, so the result code and the returned
  // value agree on a failed lookup. The lookup by id returns an empty title instead.
  EXPECT_EQ(getCounterIdByTitle("Memory::Cache Bytes", &result), ~std::uint64_t{0});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(getCounterTitleById(42, &result), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(getCounterIdByTitle("a\\b::c", &result), ~std::uint64_t{0});
  EXPECT_EQ(result, -7);
  // Four bytes are no complete id, so the entry is answered like a missing one, with -1.
  ASSERT_TRUE(registry.setBinary(counterByTitleKey("Memory::Available Bytes"), "id", {1, 2, 3, 4}).isOk());
  getCounterIdByTitle("Memory::Available Bytes", &result);
  EXPECT_EQ(result, -1);
}

TEST_F(StoreTest, NewCounterIdsAreUsableAndUnused) {
  std::set<std::uint64_t> ids;
  // The ids must avoid 0 and the all-ones value that stands for no id, and stay below 2 to the
  // power of 62.
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t id = newCounterId();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, ~std::uint64_t{0});
    EXPECT_LT(id, std::uint64_t{1} << 62);
    ids.insert(id);
  }
  // None of these ids is entered in byId between the calls, so a repeat is possible in principle;
  // more than 190 different ones out of 200 are enough.
  EXPECT_GT(ids.size(), 190u);

  // A seed whose first draw is 0 would give the id 0.
  std::uint32_t zeroSeed = 0;
  // Tries seeds one after another until the first draw is 0. That draw is then used up, so the
  // generator is seeded again below before newCounterId runs.
  for (;; ++zeroSeed) {
    seedRandom(zeroSeed);
    if (random15() == 0) break;
  }
  seedRandom(zeroSeed);
  EXPECT_NE(newCounterId(), 0u);

  // The same draws again must not hand out an id that byId holds by now.
  seedRandom(77);
  const std::uint64_t first = newCounterId();
  // The key alone marks the id as taken; no title is stored under it.
  ASSERT_TRUE(Registry::local().createKey(counterByIdKey(first)).isOk());
  // The same seed repeats the same draws, so without a look into byId the call below would return
  // the first id again.
  seedRandom(77);
  EXPECT_NE(newCounterId(), first);
}

TEST_F(StoreTest, Explanations) {
  auto& registry = Registry::local();
  const std::string key = counterByTitleKey("Memory::Available Bytes");
  ASSERT_TRUE(registry.createKey(key).isOk());
  int result = 1;
  // The counter is known but has no explanation yet: the text is empty and the result is 0. For an
  // unknown counter the text is empty too, and only the result -1 tells the two apart.
  EXPECT_EQ(getCounterExplanation("Memory::Available Bytes", &result), "");
  EXPECT_EQ(result, 0);
  const std::string text(3000, 'e');
  ASSERT_TRUE(registry.setString(key, "explanation", text).isOk());
  EXPECT_EQ(getCounterExplanation("Memory::Available Bytes", &result), text);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(getCounterExplanation("Memory::Nope", &result), "");
  EXPECT_EQ(result, -1);
}

TEST_F(StoreTest, ClearAllDataRemovesOnlyWhatItOwns) {
  ASSERT_EQ(add("Log"), 1);
  // Each folder gets a file directly inside and another one level deeper. The first three folders
  // lose only the direct file; "Temporary" and the file "alertmessages" in the root must stay
  // untouched.
  for (const char* folder : {"States", "AnalyzersMessages", "LogsMessages", "Temporary"}) {
    std::filesystem::create_directories(root_ / folder / "inner");
    testing_support::writeFile(root_ / folder / "file", "x");
    testing_support::writeFile(root_ / folder / "inner" / "kept", "x");
  }
  testing_support::writeFile(root_ / "alertmessages", "x");
  const auto outside = machine_.scratch() / "outside";
  testing_support::writeFile(outside, "precious");
  // The link lies in a folder that is emptied and points out of the root. The link itself has to
  // go, and the file behind it must keep its content.
  std::filesystem::create_symlink(outside, root_ / "States" / "link");

  int result = 1;
  clearAllData(&result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Registry::local().keyExists(dataRootKey));
  for (const char* folder : {"States", "AnalyzersMessages", "LogsMessages"}) {
    EXPECT_FALSE(std::filesystem::exists(root_ / folder / "file")) << folder;
    EXPECT_TRUE(std::filesystem::exists(root_ / folder / "inner" / "kept")) << folder;
  }
  EXPECT_FALSE(std::filesystem::is_symlink(root_ / "States" / "link"));
  EXPECT_EQ(testing_support::readFile(outside), "precious");
  EXPECT_TRUE(std::filesystem::exists(root_ / "Temporary" / "file"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "alertmessages"));
  // Clearing a store that is already empty is no failure.
  clearAllData(&result);
  EXPECT_EQ(result, 0);
}

TEST_F(StoreTest, ListsBelongToTheCallingThread) {
  ASSERT_EQ(add("A"), 1);
  int result = 0;
  // Keeps a reference, not a copy, so the checks below see when the list behind it changes.
  const auto& mine = getLogsTitles(&result);
  ASSERT_EQ(mine, (std::vector<std::string>{"A"}));
  ASSERT_EQ(add("B"), 2);
  std::thread other([] {
    int r = 0;
    EXPECT_EQ(getLogsTitles(&r).size(), 2u);
  });
  // Joining first makes sure that the other thread has finished its own call before the list is
  // looked at again.
  other.join();
  // Neither the added log nor the call on the other thread has changed this thread's list.
  EXPECT_EQ(mine, (std::vector<std::string>{"A"}));
  // The next call on this thread refills the same list, so the old reference now shows both logs.
  // A caller that needs the earlier titles has to copy them first.
  getLogsTitles(&result);
  EXPECT_EQ(mine.size(), 2u);
}

}  // namespace
