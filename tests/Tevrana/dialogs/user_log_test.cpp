// The user-defined log dialog's decisions over a private store: the resulting counters as sources are selected
// and deselected, the proposed title, and adding a log with and without deleting its sources.
#include "Tevrana/dialogs/user_log.h"

#include <gtest/gtest.h>

#include "shared/logs_store.h"
#include "shared/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Runs the builder against three logs written to the store before each test, then checks both what
// the builder reports and what the store holds afterwards. GoogleTest makes a new fixture for each
// test, so a log one test adds or deletes is not carried into the next by the fixture.
class UserLogTest : public ::testing::Test {
 protected:
  // The order matters: the tests select by position, with A at 0, B at 1 and C at 2. A and B share
  // the processor counter so that joining and deselecting have an overlap to handle.
  void SetUp() override {
    add("A", {"Memory::Pages/sec", "Processor::% Processor Time"});
    add("B", {"Processor::% Processor Time", "System::Threads"});
    add("C", {"TCP::Segments/sec"});
  }
  static void add(const std::string& title, const Lines& counters) {
    int result = 0;
    addLog(title, counters, &result);
    // A negative result is a refusal. ASSERT leaves only this helper, so a test goes on after a
    // failed add.
    ASSERT_GE(result, 0) << title;
  }
  static Lines logs() {
    int result = 0;
    return getLogsTitles(&result);
  }
  testing_support::MachineScope machine_;
};

TEST_F(UserLogTest, SelectingSourcesMakesTheResultAndTheProposal) {
  struct Case {
    const char* name;
    std::vector<std::size_t> selection;
    Lines result;
    const char* title;
  };
  // One builder runs through these rows in order, so each row starts from the counters the
  // previous one left. "one deselected" depends on "two joined" before it: going from {0, 1} to
  // {1} drops A's two counters, the shared one included, and leaves only System::Threads.
  const Case cases[] = {
      {"none", {}, {}, "log"},
      {"one", {0}, {"Memory::Pages/sec", "Processor::% Processor Time"}, "A"},
      {"two joined", {0, 1}, {"Memory::Pages/sec", "Processor::% Processor Time", "System::Threads"}, "A + B"},
      // Deselecting a source takes its counters out, even those a selected source shares.
      {"one deselected", {1}, {"System::Threads"}, "B"},
      {"non-adjacent", {0, 2}, {"Memory::Pages/sec", "Processor::% Processor Time", "TCP::Segments/sec"}, "A + C"},
  };
  UserLogBuilder builder;
  ASSERT_TRUE(builder.load({}));
  // 2 + 2 + 1: the counter shared by A and B counts once for each log.
  EXPECT_EQ(builder.allCounters().size(), 5u);
  for (const auto& c : cases) {
    builder.selectSources(c.selection);
    EXPECT_EQ(builder.resultLines(), c.result) << c.name;
    int error = 0;
    std::string proposed = builder.proposeTitle(&error);
    EXPECT_EQ(error, 0) << c.name;
    // A proposal naming an existing log gets the first free number.
    EXPECT_EQ(proposed, std::string(c.title) + (builder.selectedSources().size() == 1 ? " 1" : "")) << c.name;
  }
}

TEST_F(UserLogTest, PreselectedLogsAreSelectedAndTakenNumbersAreSkipped) {
  add("A + B", {"System::Threads"});
  add("A + B 1", {"System::Threads"});
  UserLogBuilder builder;
  ASSERT_TRUE(builder.load({"A", "B"}));
  // Sources keep the store's order; sorted by title, "A + B" and "A + B 1" would push B to
  // position 3.
  EXPECT_EQ(builder.selectedSources(), (std::vector<std::size_t>{0, 1}));
  int error = 0;
  EXPECT_EQ(builder.proposeTitle(&error), "A + B 2");
}

TEST_F(UserLogTest, AddedCountersStayUnlessADeselectedSourceHadThem) {
  UserLogBuilder builder;
  ASSERT_TRUE(builder.load({}));
  builder.selectSources({2});
  // Only the counters that were new come back; C already supplied TCP::Segments/sec. They are
  // appended as given, while the next selection change leaves the lines sorted.
  EXPECT_EQ(builder.addCounters({"System::Threads", "TCP::Segments/sec", "Memory::Pages/sec"}),
            (Lines{"System::Threads", "Memory::Pages/sec"}));
  EXPECT_EQ(builder.resultLines(), (Lines{"TCP::Segments/sec", "System::Threads", "Memory::Pages/sec"}));
  builder.selectSources({1, 2});
  builder.selectSources({2});  // B goes: its counters go too, the added System::Threads with them
  EXPECT_EQ(builder.resultLines(), (Lines{"Memory::Pages/sec", "TCP::Segments/sec"}));
  // A counter can be removed while its source, here C, stays selected.
  builder.removeCounters({"TCP::Segments/sec"});
  EXPECT_EQ(builder.resultLines(), (Lines{"Memory::Pages/sec"}));
}

TEST_F(UserLogTest, AddingTwiceIsRefusedByTheStore) {
  UserLogBuilder builder;
  ASSERT_TRUE(builder.load({"C"}));
  EXPECT_EQ(builder.addNewLog("Mine", false).addResult, 4);
  // The repeated title gets -2 and the backslash -7; neither attempt changes the store or the
  // builder's sources.
  EXPECT_EQ(builder.addNewLog("Mine", false).addResult, -2);
  EXPECT_EQ(builder.addNewLog("My\\log", false).addResult, -7);
  EXPECT_EQ(logs(), (Lines{"A", "B", "C", "Mine"}));
  EXPECT_EQ(builder.sources().back().title, "Mine");
}

TEST_F(UserLogTest, JoiningDeletesExactlyTheSelectedSources) {
  UserLogBuilder builder;
  ASSERT_TRUE(builder.load({"A", "C"}));
  const auto outcome = builder.addNewLog("Joined", true);
  EXPECT_EQ(outcome.addResult, 4);
  EXPECT_TRUE(outcome.removedSources);
  EXPECT_TRUE(outcome.notDeleted.empty());
  EXPECT_EQ(logs(), (Lines{"B", "Joined"}));
  int result = 0;
  EXPECT_EQ(getLogCountersTitles("Joined", &result),
            (Lines{"Memory::Pages/sec", "Processor::% Processor Time", "TCP::Segments/sec"}));
  // The remaining lines keep their own entries: selecting B still brings in B's counters.
  ASSERT_EQ(builder.sources().size(), 2u);
  // Position 0 is now B. A's and C's counters stay in the result although those sources are gone,
  // and B contributes System::Threads.
  builder.selectSources({0});
  EXPECT_EQ(builder.resultLines(),
            (Lines{"Memory::Pages/sec", "Processor::% Processor Time", "System::Threads", "TCP::Segments/sec"}));
}

TEST(UserLogStore, UnreadableLogsLeaveTheDialogEmpty) {
  testing_support::MachineScope machine;
  auto& registry = platform::Registry::local();
  ASSERT_TRUE(registry.createKey(logsKey()).isOk());
  // A number stands where the list of titles is expected, so load reports failure instead of an
  // empty list.
  ASSERT_TRUE(registry.setDword(logsKey(), "logsTitles", 7).isOk());
  UserLogBuilder builder;
  EXPECT_FALSE(builder.load({}));
  EXPECT_TRUE(builder.sources().empty());
}

}  // namespace
