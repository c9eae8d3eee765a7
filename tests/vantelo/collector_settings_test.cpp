// What Apply stores under the collector key (wildcards expanded, every write checked, nothing half written), what
// the dialog reads back at its start and the file names it proposes. Each test has a registry of its own; the
// counters come from the fixture tree.
#include "vantelo/collector_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"
#include "vantelo/vantelo_test_support.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// The wildcard cases below count on the fixture tree listing the processor instances as _Total, 0,
// 1. The order in which these three paths stand in an expected list is therefore part of what is
// checked.
const std::string kTotal = "\\Processor(_Total)\\% Processor Time";
const std::string kCpu0 = "\\Processor(0)\\% Processor Time";
const std::string kCpu1 = "\\Processor(1)\\% Processor Time";
const std::string kMemory = "\\Memory\\Available Bytes";

class CollectorSettingsTest : public ::testing::Test {
 protected:
  platform::Registry& registry() { return platform::Registry::local(); }
  fs::path module() const { return machine_.scratch() / "tool"; }
  ApplyResult apply(const CollectorSettingsInput& input,
                    const std::function<bool(const std::string&)>& allowDiscard = {}) {
    return applyCollectorSettings(registry(), input, module(), vantelo_testing::fixtureRoots(), allowDiscard);
  }
  std::string keySnapshot() { return testing_support::registrySnapshot(collectorKeyPath()); }

  testing_support::MachineScope machine_;
};

TEST_F(CollectorSettingsTest, ApplyStoresWhatTheCollectorSamples) {
  struct Case {
    const char* what;
    CollectorSettingsInput input;
    Paths counters;
    std::uint32_t interval;
    std::string bufferName, csvFileName;  // "" : the tool's folder defaults
  };
  // When a path turns up twice, the first place wins: kCpu1 followed by the wildcard (_Total, 0,
  // 1) and kMemory is stored as kCpu1, kTotal, kCpu0, kMemory. The prefix "\Memory\" has 8
  // characters, so 247 more reach exactly the limit of 255. An interval edit with no leading digit
  // gives 10.
  const Case cases[] = {
      {"plain paths in the order chosen",
       {{kMemory, kTotal}, "5", "/b/cbuffer", "/b/CSVoutp"},
       {kMemory, kTotal},
       5,
       "/b/cbuffer",
       "/b/CSVoutp"},
      {"a wildcard instance stands for every instance now",
       {{kMemory, "\\Processor(*)\\% Processor Time"}, "1", "/b/x", "/b/y"},
       {kMemory, kTotal, kCpu0, kCpu1},
       1,
       "/b/x",
       "/b/y"},
      {"a path the wildcard gives again is stored once, where it came first",
       {{kCpu1, "\\Processor(*)\\% Processor Time", kMemory}, "1", "/b/x", "/b/y"},
       {kCpu1, kTotal, kCpu0, kMemory},
       1,
       "/b/x",
       "/b/y"},
      {"empty edits", {{kMemory}, "", "", ""}, {kMemory}, 10, "", ""},
      {"not a number", {{kMemory}, "x7", "/b", "/c"}, {kMemory}, 10, "/b", "/c"},
      {"five digits are cut to four", {{kMemory}, "12345", "/b", "/c"}, {kMemory}, 1234, "/b", "/c"},
      {"a path of 255 characters is the longest taken",
       {{"\\Memory\\" + std::string(247, 'x')}, "1", "/b", "/c"},
       {"\\Memory\\" + std::string(247, 'x')},
       1,
       "/b",
       "/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one registry, so from the second pass on the key already exists and creating
    // it must still succeed.
    ASSERT_TRUE(registry().createKey(collectorKeyPath()));
    // The flag is set to 1 before Apply, so the 0 expected below can only come from this pass and
    // not from the one before.
    ASSERT_TRUE(registry().setDword(collectorKeyPath(), "notFirstStartFlag", 1));
    const ApplyResult result = apply(c.input);
    ASSERT_TRUE(result.stored) << result.message;
    EXPECT_EQ(result.storedPaths, c.counters);

    const std::string key = collectorKeyPath();
    Paths counters;
    // The list is checked twice: storedPaths is what Apply reports, while this reads the registry
    // back.
    ASSERT_EQ(readCollectorCounters(registry(), &counters), CounterListStatus::Ok);
    EXPECT_EQ(counters, c.counters);
    // The starting values 7 and 0 are expected by no case, so a read that left them untouched
    // would not pass unnoticed.
    std::uint32_t flag = 7, interval = 0;
    EXPECT_TRUE(registry().getDword(key, "notFirstStartFlag", &flag));
    EXPECT_EQ(flag, 0u) << "the next start makes a new buffer";
    EXPECT_TRUE(registry().getDword(key, "optTimeInt", &interval));
    EXPECT_EQ(interval, c.interval);
    std::string bufferName, csvFileName;
    EXPECT_TRUE(registry().getString(key, "optBufferName", &bufferName));
    EXPECT_TRUE(registry().getString(key, "csvFileName", &csvFileName));
    // An empty edit falls back to a name in the tool's folder. For the buffer that name is
    // cbbuffer, not the cbuffer that proposedFileNames gives; the CSV name is CSVoutp in both.
    EXPECT_EQ(bufferName, c.bufferName.empty() ? (module() / "cbbuffer").string() : c.bufferName);
    EXPECT_EQ(csvFileName, c.csvFileName.empty() ? (module() / "CSVoutp").string() : c.csvFileName);
  }
}

TEST_F(CollectorSettingsTest, ApplyThatCannotStoreEverythingStoresNothing) {
  // The refused-write cases use this same input again. It has just been stored successfully, so
  // only the refusal can make them fail.
  const CollectorSettingsInput good{{kMemory, kTotal}, "2", "/b/cbuffer", "/b/CSVoutp"};
  ASSERT_TRUE(apply(good).stored);
  // Applying the good input again would write the same counters, interval and names, and only the
  // flag would go from 1 to 0. Without this line a half-finished Apply would leave no trace in the
  // snapshot for the refused-write cases.
  ASSERT_TRUE(registry().setDword(collectorKeyPath(), "notFirstStartFlag", 1));  // the collector made its buffer
  const std::string before = keySnapshot();

  struct Case {
    const char* what;
    CollectorSettingsInput input;
    const char* refusedValue;  // a value the registry refuses to write; nullptr: none
    std::string message;
  };
  // One bad path refuses the whole input, even beside the valid kMemory. The instances are _Total,
  // 0 and 1, so 7* matches none of them. The long path has 8 + 248 = 256 characters, one over the
  // limit. Interval "0" is read as 0, not replaced by 10, and so falls outside 1 to 9999.
  const Case cases[] = {
      {"no counter", {{}, "2", "/b", "/c"}, nullptr, kNoCountersText},
      {"interval 0", {{kMemory}, "0", "/b", "/c"}, nullptr, "Time interval should be from 1 to 9999 minutes"},
      {"a wildcard that matches nothing",
       {{kMemory, "\\Processor(7*)\\% Processor Time"}, "2", "/b", "/c"},
       nullptr,
       "Couldn't store the counter \\Processor(7*)\\% Processor Time: no such instance"},
      {"a path longer than the collector takes is not cut",
       {{"\\Memory\\" + std::string(248, 'x')}, "2", "/b", "/c"},
       nullptr,
       "Couldn't store the counter \\Memory\\" + std::string(248, 'x') + ": longer than 255 characters"},
      {"optCounters cannot be written", good, "optCounters", kNotSavedText},
      {"notFirstStartFlag cannot be written", good, "notFirstStartFlag", kNotSavedText},
      {"optTimeInt cannot be written", good, "optTimeInt", kNotSavedText},
      {"optBufferName cannot be written", good, "optBufferName", kNotSavedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refusedValue != nullptr) {
      ASSERT_TRUE(vantelo_testing::refuseWritesOf(c.refusedValue));
    }
    const ApplyResult result = apply(c.input);
    // Writing is allowed again before the checks, and on each pass, so that a refusal cannot reach
    // into the next case.
    vantelo_testing::allowWrites();
    EXPECT_FALSE(result.stored);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(keySnapshot(), before) << "the options stay as they were";
  }
}

TEST_F(CollectorSettingsTest, ABufferHoldsRecordsWhenItHasBytesPastItsHeader) {
  const fs::path folder = machine_.scratch();
  const std::string header = "date;time;Memory\nDate;Time;Available Bytes\n";
  const std::string record(24, '\1');
  testing_support::writeFile(folder / "empty", "");
  testing_support::writeFile(folder / "header-only", header);
  testing_support::writeFile(folder / "one-record", header + record);
  testing_support::writeFile(folder / "one-line", "date;time;Memory\nDate");
  testing_support::writeFile(folder / "no-header", "abc");
  fs::create_directories(folder / "folder");
  fs::create_symlink(folder / "one-record", folder / "link");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const std::pair<const char*, bool> cases[] = {
      {"missing", false},  {"empty", false},  {"header-only", false}, {"one-record", true}, {"one-line", true},
      {"no-header", true}, {"folder", false}, {"link", false},  // the collector opens no link, so it empties none
      {"pipe", false},                                          // and nobody waits on one
  };
  for (const auto& [name, holds] : cases) EXPECT_EQ(bufferFileHoldsRecords(folder / name), holds) << name;
}

TEST_F(CollectorSettingsTest, ApplyAsksBeforeItDiscardsRecords) {
  const fs::path full = machine_.scratch() / "full";
  const fs::path other = machine_.scratch() / "other";
  testing_support::writeFile(full, "date;time;Memory\nDate;Time;Available Bytes\n" + std::string(24, '\1'));
  const std::string key = collectorKeyPath();
  struct Case {
    const char* what;
    std::optional<std::uint32_t> flag;
    std::string storedName, bufferName;
    bool discards;
  };
  const Case cases[] = {
      {"nothing stored yet", std::nullopt, "", full.string(), true},
      {"the buffer the collector keeps", 1, full.string(), full.string(), true},
      {"another file the collector would empty", 1, other.string(), full.string(), true},
      {"replaced anyway at the next start", 0, full.string(), full.string(), false},
      {"replaced anyway, but another file would be emptied", 0, other.string(), full.string(), true},
      {"a file without records", 1, other.string(), other.string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry().deleteTree(key);  // missing at the first case
    ASSERT_TRUE(registry().createKey(key));
    if (c.flag) {
      ASSERT_TRUE(registry().setDword(key, "notFirstStartFlag", *c.flag));
    }
    if (!c.storedName.empty()) {
      ASSERT_TRUE(registry().setString(key, "optBufferName", c.storedName));
    }
    EXPECT_EQ(applyDiscardsRecords(registry(), c.bufferName), c.discards);

    const std::string before = keySnapshot();
    std::vector<std::string> asked;
    const auto no = [&asked](const std::string& name) {
      asked.push_back(name);
      return false;
    };
    ApplyResult result = apply({{kMemory}, "1", c.bufferName, "/c"}, no);
    EXPECT_EQ(result.stored, !c.discards);
    EXPECT_EQ(result.declined, c.discards);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(asked, c.discards ? Paths{c.bufferName} : Paths{});
    if (c.discards) {
      EXPECT_EQ(keySnapshot(), before) << "No stores nothing";
      EXPECT_FALSE(apply({{kMemory}, "1", c.bufferName, "/c"}).stored) << "nobody asked is no Yes";
      result = apply({{kMemory}, "1", c.bufferName, "/c"}, [](const std::string&) { return true; });
      EXPECT_TRUE(result.stored);
    }
  }
}

TEST_F(CollectorSettingsTest, ApplyReportsARegistryItCannotOpen) {
  // The folder meant to hold this registry file does not exist, which is why the key cannot be
  // opened.
  platform::Registry missing(machine_.scratch() / "no-such-folder" / "registry.db");
  const ApplyResult result = applyCollectorSettings(missing, {{kMemory}, "1", "/b", "/c"}, module(), {});
  EXPECT_FALSE(result.stored);
  EXPECT_EQ(result.message, kKeyNotWritableText);
}

TEST_F(CollectorSettingsTest, TheDialogReadsBackWhatIsStoredWhole) {
  // This has to come before createKey: a missing key is told apart from a key that exists but
  // holds no values.
  EXPECT_FALSE(readCollectorSettings(registry()).keyOpened);

  const std::string key = collectorKeyPath();
  ASSERT_TRUE(registry().createKey(key));
  StoredCollectorSettings stored = readCollectorSettings(registry());
  EXPECT_TRUE(stored.keyOpened);
  EXPECT_EQ(stored.firstStart, StoredCollectorSettings::FirstStart::Missing);

  const std::string longPath = "\\Memory\\" + std::string(300, 'y');
  // The long path has 8 + 300 = 308 characters, more than Apply takes, and kMemory stands twice.
  // Reading back keeps the long path uncut and lists kMemory once, and neither counts as a
  // problem.
  ASSERT_TRUE(registry().setMultiString(key, "optCounters", {kMemory, longPath, kMemory}));
  ASSERT_TRUE(registry().setDword(key, "optTimeInt", 15));
  ASSERT_TRUE(registry().setString(key, "optBufferName", "/var/b"));
  ASSERT_TRUE(registry().setDword(key, "notFirstStartFlag", 0));
  stored = readCollectorSettings(registry());
  EXPECT_EQ(stored.firstStart, StoredCollectorSettings::FirstStart::NewBuffer);
  EXPECT_EQ(stored.counters, (Paths{kMemory, longPath})) << "a path the collector refuses is shown whole";
  EXPECT_EQ(stored.interval, 15);
  EXPECT_EQ(stored.bufferName, "/var/b");
  EXPECT_EQ(stored.problem, "");

  ASSERT_TRUE(registry().setDword(key, "notFirstStartFlag", 1));
  EXPECT_EQ(readCollectorSettings(registry()).firstStart, StoredCollectorSettings::FirstStart::BufferExists);
}

TEST_F(CollectorSettingsTest, ProposedNamesLieInTheRootDirectoryOrElseBesideTheTool) {
  ProposedFileNames names = proposedFileNames(registry(), module());
  EXPECT_EQ(names.bufferName, (module() / "cbuffer").string());
  EXPECT_EQ(names.csvFileName, (module() / "CSVoutp").string());
  ASSERT_TRUE(registry().createKey(optionsRootKey));
  ASSERT_TRUE(registry().setString(optionsRootKey, "rootDirectory", "/opt/tevrana/Tevrana"));
  names = proposedFileNames(registry(), module());
  EXPECT_EQ(names.bufferName, "/opt/tevrana/Tevrana/cbuffer");
  EXPECT_EQ(names.csvFileName, "/opt/tevrana/Tevrana/CSVoutp");
  // A relative root means nothing fixed (each process works in its own folder): it counts as missing.
  for (const char* relative : {"Tevrana", "./data", ""}) {
    // The value before the loop was an absolute root, so getting the tool's folder here shows that
    // the names are worked out anew on each call.
    ASSERT_TRUE(registry().setString(optionsRootKey, "rootDirectory", relative));
    names = proposedFileNames(registry(), module());
    EXPECT_EQ(names.bufferName, (module() / "cbuffer").string()) << relative;
    EXPECT_EQ(names.csvFileName, (module() / "CSVoutp").string()) << relative;
  }
}

// Only leading digits among the first four characters count: "12345" gives 1234 and "7x" gives 7.
// With no leading digit, as in "-3" or an empty text, the result is 10. "0" stays 0 and is left
// for Apply to refuse.
TEST(IntervalText, FirstFourCharactersOrTen) {
  const std::pair<const char*, int> cases[] = {{"1", 1},  {"60", 60}, {"12345", 1234}, {"", 10},
                                               {"x", 10}, {"0", 0},   {"7x", 7},       {"-3", 10}};
  for (const auto& [text, minutes] : cases) EXPECT_EQ(intervalFromText(text), minutes) << text;
}

}  // namespace
