// The analyzer parameters dialog's decisions: the rows of each parameter type, the tuning texts and the trackbar,
// the accepted levels and thresholds, and Apply against a fake tune and a private store.
#include "Tevrana/dialogs/analyzer_parameters.h"

#include <gtest/gtest.h>

#include "shared/logs_store.h"
#include "shared/test_support.h"

namespace {

TEST(AnalyzerParameters, RowsOfEachType) {
  std::vector<Parameter> parameters;
  parameters.reserve(4);
  parameters.emplace_back("probability threshold", "the least probability", 0.99, 0.95, 0.0, 1.0);
  parameters.emplace_back("number of eras", "how long", 10000, 10000, 0, 2147483647, 1);
  parameters.emplace_back("file with rules", "where", "/tmp/rules", "");
  parameters.emplace_back();  // EMPTY: a type the dialog cannot show
  std::vector<std::string> bad;
  const auto rows = parameterRows(parameters, &bad);
  ASSERT_EQ(rows.size(), 4u);
  // Floats are printed with five decimals, so 0.99 becomes 0.99000. Of the four numbers given, the
  // row shows the first as the value and the last two as the range; 0.95 does not appear.
  EXPECT_EQ(rows[0], (ParameterRow{"0.99000", "probability threshold", "float from 0.00000 to 1.00000",
                                   "the least probability"}));
  // Integers are printed whole, and the last constructor argument becomes the step in the type
  // text.
  EXPECT_EQ(rows[1], (ParameterRow{"10000", "number of eras", "integer from 0 to 2147483647 step 1", "how long"}));
  EXPECT_EQ(rows[2], (ParameterRow{"/tmp/rules", "file with rules", "string", "where"}));
  // A parameter that cannot be shown still gets its row, so row numbers keep matching parameter
  // indexes. Its type cell carries the error text, and bad receives one entry for it and none for
  // the three good rows.
  EXPECT_EQ(rows[3].type, badParameterTypeText(rows[3].title));
  EXPECT_EQ(bad.size(), 1u);
}

TEST(AnalyzerParameters, TuningTexts) {
  struct Position {
    int position;
    const char* text;
  };
  // The text is the position divided by 100 with two decimals. A position above 100 is capped, so
  // 120 reads 1.00 just as 100 does.
  for (const auto& c :
       {Position{100, "1.00"}, Position{120, "1.00"}, Position{5, "0.05"}, Position{0, "0.00"}, Position{99, "0.99"}}) {
    EXPECT_EQ(tuneTextOfPosition(c.position), c.text) << c.position;
  }
  // 0.29 has no exact double, so 0.29 * 100 comes out slightly below 29 and cutting the fraction
  // leaves 28.
  EXPECT_EQ(trackbarPosition(0.29), 28);  // truncation, as the trackbar always had it
  EXPECT_EQ(trackbarPosition(1.0), 100);
  EXPECT_EQ(tuneLevelText(0.5), "0.50");
  // The text rounds where the trackbar truncates: 0.126 prints as 0.13, though it would give
  // position 12.
  EXPECT_EQ(tuneLevelText(0.126), "0.13");

  struct Text {
    const char* text;
    bool level;
    bool threshold;
  };
  // A level is a number from 0 to 1 and a threshold a whole number from 0 to 100, so "1" passes as
  // both, "0.5" only as a level and "100" only as a threshold. Blanks around the number are
  // accepted; an empty text or characters left over after the number, as in "50x" or "0.5.", are
  // refused.
  const Text texts[] = {{"0.5", true, false},  {"1", true, true},    {"1.5", false, false}, {"-0.1", false, false},
                        {"abc", false, false}, {"", false, false},   {" 0 ", true, true},   {"101", false, false},
                        {"100", false, true},  {"-1", false, false}, {"50x", false, false}, {"0.5.", false, false}};
  for (const auto& c : texts) {
    double level = -1;
    int threshold = -1;
    EXPECT_EQ(parseTuneLevel(c.text, &level), c.level) << c.text;
    EXPECT_EQ(parseThreshold(c.text, &threshold), c.threshold) << c.text;
  }
}

// Keeps one log with one analyzer in a private store and replaces the plug-in's tune with a
// function that records its arguments, so the cases can check the calls made as well as the
// threshold stored.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int result = 0;
    addLog("Log", {"Memory::Pages/sec"}, &result);
    AnalyzerConfig record("Rules");
    record.pluginFileName = "/nowhere/Zantrix.so";
    record.stateFileName = "/nowhere/Rules.state";
    record.warningLevelThreshold = 40;
    addTevranaRecord("Log", record, &result);
    // A fatal failure here makes GoogleTest skip the test body, so the cases never run against a
    // store without the analyzer.
    ASSERT_EQ(result, 1);
    setAnalyzerStatus("Log", "Rules", analyzerDeactivated, &result);
  }
  static int storedThreshold() {
    int result = 0;
    return getAnalyzerRecords("Log", &result).at(0).warningLevelThreshold;
  }
  // Builds a target whose tune gives the chosen outcome. It captures this, so the target must not
  // outlive the fixture. The result is written for every outcome, including a throw or a busy
  // plug-in, where the call code alone decides.
  TuneTarget target(PluginLibrary::Call call, double result) {
    return {"Log", "Rules", "/nowhere/Rules.state",
            [this, call, result](const std::string& file, double rate, double* out) {
              calls_.emplace_back(file, rate);
              *out = result;
              return call;
            }};
  }
  testing_support::MachineScope machine_;
  std::vector<std::pair<std::string, double>> calls_;
};

// Each step runs whatever the other did and reports its own failure; the analysis service is asked to reload
// when the level or the threshold took, and only then.
TEST_F(ApplyTest, BothStepsRunAndEachReportsItsOwnFailure) {
  // The tune and threshold fields are the texts as typed. The fields after them are expected
  // outcomes: the errors in order, whether the level took, the threshold left in the store, how
  // often the tune was called and whether a reload is due.
  struct Case {
    const char* name;
    PluginLibrary::Call call;
    double tuneResult;
    const char* tune;
    const char* threshold;
    std::vector<std::string> errors;
    bool tuned;
    int stored;
    std::size_t calls;
    bool reload;
  };
  // The two steps are judged apart. With "1.5" the level does not parse, so the tune is not called
  // at all, yet "60" is stored and asks for a reload. With -1 returned the tune was called once
  // but failed, and as "-1" is refused as a threshold too, nothing asks for one. "0" is a valid
  // threshold, so it is stored even after a tune that threw.
  const Case cases[] = {
      {"both", PluginLibrary::Call::kDone, 0.7, "0.70", "55", {}, true, 55, 1, true},
      {"bad threshold after the tune",
       PluginLibrary::Call::kDone,
       0.7,
       "0.70",
       "101",
       {"Bad WL threshold value"},
       true,
       40,
       1,
       true},
      {"bad level, the threshold stored",
       PluginLibrary::Call::kDone,
       0.7,
       "1.5",
       "60",
       {"Bad Tune value"},
       false,
       60,
       0,
       true},
      {"no level typed", PluginLibrary::Call::kDone, 0.7, "", "60", {"Bad Tune value"}, false, 60, 0, true},
      {"tune refused and a bad threshold: nothing took",
       PluginLibrary::Call::kDone,
       -1.0,
       "0.20",
       "-1",
       {"tune call has returned -1", "Bad WL threshold value"},
       false,
       40,
       1,
       false},
      {"tune threw", PluginLibrary::Call::kThrew, 0, "0.20", "0", {"exception in tune call"}, false, 0, 1, true},
      {"plug-in busy and a bad threshold",
       PluginLibrary::Call::kBusy,
       0,
       "0.20",
       "x",
       {kPluginBusyText, "Bad WL threshold value"},
       false,
       40,
       1,
       false},
  };
  for (const auto& c : cases) {
    int reset = 0;
    // An earlier case may have left 55, 60 or 0 behind; the cases that refuse the threshold expect
    // to find 40.
    setAnalyzerThreshold("Log", "Rules", 40, &reset);
    calls_.clear();
    const auto outcome = applyAnalyzerParameters(target(c.call, c.tuneResult), c.tune, c.threshold);
    EXPECT_EQ(outcome.errors, c.errors) << c.name;
    EXPECT_EQ(outcome.tuned, c.tuned) << c.name;
    EXPECT_EQ(storedThreshold(), c.stored) << c.name;
    EXPECT_EQ(calls_.size(), c.calls) << c.name;
    EXPECT_EQ(outcome.reload(), c.reload) << c.name;
  }
  // The rewrite kept the analyzer's status.
  int status = 0, result = 0;
  getAnalyzerStatus("Log", "Rules", &status, &result);
  EXPECT_EQ(status, analyzerDeactivated);
}

}  // namespace
