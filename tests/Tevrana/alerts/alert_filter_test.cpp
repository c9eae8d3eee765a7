// Which messages the alert view's filters pass, and the settings they keep per log in the registry.
#include "Tevrana/alerts/alert_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Tevrana/alerts/alert_columns.h"
#include "Tevrana/alerts/alert_plugin_titles.h"
#include "alert_test_support.h"
#include "shared/logs_store.h"

namespace {

// Filters in these tests read times in UTC.
class UtcZone : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcZone);

AlertMessage message(const std::string& log, const std::string& analyzer, int level, const std::string& text,
                     std::int32_t time = 0) {
  AlertMessage m;
  m.logTitle = log;
  m.analyzerTitle = analyzer;
  m.level = static_cast<std::uint8_t>(level);
  m.description = text;
  m.time = time;
  return m;
}

SystemTime date(int y, int mo, int d) {
  SystemTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  return t;
}

SystemTime clock(int h, int mi, int s) {
  SystemTime t;
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  return t;
}

std::int32_t utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<std::int32_t>(timegm(&t));
}

std::string pluginOf(const std::string&, const std::string& analyzer) {
  if (analyzer == "A") return "Rules";
  if (analyzer == "B") return "Other";
  return "";  // an analyzer without a record any more
}

struct FilterCase {
  const char* name;
  void (*set)(AlertFilter& f);
  AlertMessage message;
  bool passes;
};

const FilterCase kFilters[] = {
    {"empty selections, hide flags on",
     [](AlertFilter& f) { f.hideSelectedAnalyzers = f.hideSelectedLogs = f.hideSelectedPlugins = true; },
     message("L", "A", 5, "x"), true},
    {"shown logs other", [](AlertFilter& f) { f.shownLogs = {"M"}; }, message("L", "A", 5, "x"), false},
    {"shown logs exact case", [](AlertFilter& f) { f.shownLogs = {"l"}; }, message("L", "A", 5, "x"), false},
    {"shown logs one of",
     [](AlertFilter& f) {
       f.shownLogs = {"M", "L"};
     },
     message("L", "A", 5, "x"), true},
    {"analyzer A selected, A", [](AlertFilter& f) { f.selectedAnalyzers = {"A"}; }, message("L", "A", 5, "x"), true},
    {"analyzer A selected, B", [](AlertFilter& f) { f.selectedAnalyzers = {"A"}; }, message("L", "B", 5, "x"), false},
    {"analyzer A hidden, A",
     [](AlertFilter& f) {
       f.selectedAnalyzers = {"A"};
       f.hideSelectedAnalyzers = true;
     },
     message("L", "A", 5, "x"), false},
    {"analyzer A hidden, B",
     [](AlertFilter& f) {
       f.selectedAnalyzers = {"A"};
       f.hideSelectedAnalyzers = true;
     },
     message("L", "B", 5, "x"), true},
    {"log selection", [](AlertFilter& f) { f.selectedLogs = {"M"}; }, message("L", "A", 5, "x"), false},
    {"plug-in selected", [](AlertFilter& f) { f.selectedPlugins = {"Rules"}; }, message("L", "A", 5, "x"), true},
    {"plug-in other", [](AlertFilter& f) { f.selectedPlugins = {"Rules"}; }, message("L", "B", 5, "x"), false},
    {"plug-in unknown analyzer", [](AlertFilter& f) { f.selectedPlugins = {"Rules"}; }, message("L", "Z", 5, "x"),
     false},
    {"plug-in unknown analyzer, hide",
     [](AlertFilter& f) {
       f.selectedPlugins = {"Rules"};
       f.hideSelectedPlugins = true;
     },
     message("L", "Z", 5, "x"), true},
    {"level at lower bound", [](AlertFilter& f) { f.lowerBound = 5; }, message("L", "A", 5, "x"), true},
    {"level below lower bound", [](AlertFilter& f) { f.lowerBound = 6; }, message("L", "A", 5, "x"), false},
    {"level above upper bound", [](AlertFilter& f) { f.upperBound = 4; }, message("L", "A", 5, "x"), false},
    {"bounds 50 and 40",
     [](AlertFilter& f) {
       f.lowerBound = 50;
       f.upperBound = 40;
     },
     message("L", "A", 45, "x"), false},
    {"phrase found", [](AlertFilter& f) { f.searchPhrase = "disk"; }, message("L", "A", 5, "slow disk"), true},
    {"phrase case", [](AlertFilter& f) { f.searchPhrase = "Disk"; }, message("L", "A", 5, "slow disk"), false},
    {"all together",
     [](AlertFilter& f) {
       f.shownLogs = {"L"};
       f.selectedAnalyzers = {"A"};
       f.selectedPlugins = {"Rules"};
       f.searchPhrase = "disk";
       f.lowerBound = 3;
     },
     message("L", "A", 5, "slow disk"), true},
};

}  // namespace

TEST(AlertFilter, Combinations) {
  for (const auto& c : kFilters) {
    AlertFilter filter;
    c.set(filter);
    EXPECT_EQ(filter.passes(c.message, pluginOf), c.passes) << c.name;
  }
}

TEST(AlertFilter, TimeSpansAndDailyWindows) {
  struct TimeCase {
    bool timeOfDay;
    SystemTime startTime, endTime;
    std::int32_t at;
    bool passes;
  };
  const TimeCase cases[] = {
      {false, clock(10, 0, 0), clock(9, 0, 0), utc(2005, 3, 2, 23, 59, 59), true},
      {false, clock(10, 0, 0), clock(9, 0, 0), utc(2005, 3, 1, 10, 0, 0), true},
      {false, clock(10, 0, 0), clock(9, 0, 0), utc(2005, 3, 3, 9, 0, 1), false},
      {false, clock(10, 0, 0), clock(9, 0, 0), utc(2005, 3, 1, 9, 59, 59), false},
      {false, clock(10, 0, 0), clock(9, 0, 0), utc(2004, 3, 2, 12, 0, 0), false},
      {true, clock(8, 0, 0), clock(17, 0, 0), utc(2005, 3, 2, 12, 0, 0), true},
      {true, clock(8, 0, 0), clock(17, 0, 0), utc(2005, 3, 3, 16, 0, 0), true},
      {true, clock(8, 0, 0), clock(17, 0, 0), utc(2005, 3, 2, 18, 0, 0), false},
      {true, clock(8, 0, 0), clock(17, 0, 0), utc(2005, 3, 4, 12, 0, 0), false},
      {true, clock(22, 0, 0), clock(6, 0, 0), utc(2005, 3, 2, 23, 0, 0), false},
      {true, clock(22, 0, 0), clock(6, 0, 0), utc(2005, 3, 2, 3, 0, 0), false},
  };
  for (const auto& c : cases) {
    AlertFilter filter;
    filter.timeFilterOn = true;
    filter.timeOfDayFilter = c.timeOfDay;
    filter.startDate = date(2005, 3, 1);
    filter.endDate = date(2005, 3, 3);
    filter.startTime = c.startTime;
    filter.endTime = c.endTime;
    EXPECT_EQ(filter.passes(message("L", "A", 5, "x", c.at), nullptr), c.passes) << alertTimeText(c.at);
  }
}

TEST(AlertFilterSettings, FirstStartHasTheDefaults) {
  testing_support::MachineScope machine;
  AlertFilter filter;
  filter.selectedAnalyzers = {"stale"};
  filter.lowerBound = 7;
  const auto read = loadFilterSettings("allmessages", &filter);
  EXPECT_FALSE(read.timeFilterOn || read.startTime || read.endDate || read.searchPhrase);
  EXPECT_TRUE(filter.selectedAnalyzers.empty());
  EXPECT_EQ(filter.lowerBound, 0);
  EXPECT_EQ(filter.upperBound, 100);
  EXPECT_FALSE(filter.timeFilterOn);
  EXPECT_EQ(readMessagesToShow(), 201);
  EXPECT_EQ(readUpdatePeriod(), 1000);
}

TEST(AlertFilterSettings, EachLogKeepsItsOwn) {
  testing_support::MachineScope machine;
  AlertFilter a;
  a.selectedAnalyzers = {"A1", "A2"};
  a.hideSelectedLogs = true;
  a.searchPhrase = "disk";
  a.timeFilterOn = true;
  a.startDate = date(2005, 3, 1);
  a.endTime = clock(9, 0, 0);
  a.lowerBound = 50;
  ASSERT_EQ(storeFilterSettings(filterSettingsKey({"LogA"}), a), 0);
  AlertFilter b;
  b.upperBound = 60;
  ASSERT_EQ(storeFilterSettings(filterSettingsKey({"LogB"}), b), 0);

  AlertFilter loaded;
  const auto read = loadFilterSettings("LogA", &loaded);
  EXPECT_TRUE(read.timeFilterOn && read.startDate && read.endTime && read.searchPhrase && read.timeOfDayFilter);
  EXPECT_EQ(loaded.selectedAnalyzers, a.selectedAnalyzers);
  EXPECT_TRUE(loaded.hideSelectedLogs);
  EXPECT_EQ(loaded.searchPhrase, "disk");
  EXPECT_EQ(loaded.startDate, a.startDate);
  EXPECT_EQ(loaded.endTime, a.endTime);
  EXPECT_EQ(loaded.lowerBound, 50);
  loadFilterSettings("LogB", &loaded);
  EXPECT_TRUE(loaded.selectedAnalyzers.empty());
  EXPECT_EQ(loaded.upperBound, 60);
  EXPECT_EQ(loaded.lowerBound, 0);

  // The names of the stored values are those other versions of the panel read.
  platform::Value value;
  const std::string key = platform::joinKey(optionsRootKey, filterSettingsSubkey("LogA"));
  ASSERT_TRUE(platform::Registry::local().queryValue(key, "alpfSelectedAnalyzers", &value).isOk());
  EXPECT_EQ(std::string(value.data.begin(), value.data.end()), std::string("A1\0A2\0\0", 7));
  ASSERT_TRUE(platform::Registry::local().queryValue(key, "alpfSelectedPlugins", &value).isOk());
  EXPECT_EQ(value.data.size(), 2u);
  ASSERT_TRUE(platform::Registry::local().queryValue(key, "tfStartDate", &value).isOk());
  EXPECT_EQ(value.data.size(), 16u);
}

TEST(AlertFilterSettings, KeysAndViewWideValues) {
  EXPECT_EQ(filterSettingsKey({}), "allmessages");
  EXPECT_EQ(filterSettingsKey({"A", "B"}), "allmessages");
  EXPECT_EQ(filterSettingsKey({"A"}), "A");
  EXPECT_EQ(filterSettingsKey({"A\\B"}), "allmessages");
  EXPECT_EQ(filterSettingsSubkey("A"), "Interface\\AnalyzersMessagesDialogFilterSettings\\A");

  testing_support::MachineScope machine;
  struct Case {
    std::uint32_t storedN, storedPeriod;
    int n, period;
  };
  for (const auto& c : {Case{10, 500, 10, 500}, Case{1500, 0, 201, 1000}, Case{0, 0xFFFFFFFF, 201, 1000}}) {
    setDwordOption("Interface", "AnalyzersMessagesDialogNumberOfMessagesToShow", c.storedN);
    setDwordOption("Interface", "AnalyzersMessagesDialogListUpdatePeriod", c.storedPeriod);
    EXPECT_EQ(readMessagesToShow(), c.n) << c.storedN;
    EXPECT_EQ(readUpdatePeriod(), c.period) << c.storedPeriod;
  }
  EXPECT_EQ(clampUpdatePeriod(-3), 1000);
  EXPECT_EQ(clampUpdatePeriod(250), 250);
}

TEST(AlertPluginTitles, TitlesByLibraryAndAnalyzer) {
  const std::filesystem::path zantrix = std::filesystem::path(TEVRANA_ROOT_OUTPUT) / "Plugins" / "Zantrix.so";
  if (!std::filesystem::exists(zantrix)) GTEST_SKIP() << "Zantrix.so is not built";
  alert_testing::AlertMachine machine;
  const auto plugins = machine.root() / "Plugins";
  std::filesystem::create_directories(plugins);
  std::filesystem::copy_file(zantrix, plugins / "Zantrix.so");
  testing_support::writeFile(plugins / "broken.so", "not a library");
  int result = 0;
  addLog("L", {"cpu"}, &result);
  AnalyzerConfig record("A");
  record.pluginFileName = (plugins / "Zantrix.so").string();
  record.stateFileName = (machine.root() / "States" / "A").string();
  addTevranaRecord("L", record, &result);
  ASSERT_GE(result, 0);

  AlertPluginTitles titles;
  const auto scan = titles.loadPluginTitles(machine.root());
  ASSERT_EQ(scan.titles.size(), 1u);
  EXPECT_FALSE(scan.titles[0].empty());
  EXPECT_EQ(scan.errors, std::vector<std::string>{"can't load plugin broken.so"});
  EXPECT_EQ(titles.titleOfAnalyzer("L", "A"), scan.titles[0]);
  // The same analyzer title under another log has a plug-in of its own (here none).
  EXPECT_EQ(titles.titleOfAnalyzer("M", "A"), "");
  // A library read once is not loaded again: its title comes from the cache.
  EXPECT_EQ(titles.loadPluginTitles(machine.root()).titles, scan.titles);
}
