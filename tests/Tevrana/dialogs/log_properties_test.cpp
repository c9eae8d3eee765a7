// What the log properties dialog lists: a log's counters from the store, given counters with their values (short
// value vectors included), and explanations.
#include "Tevrana/dialogs/log_properties.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "shared/logs_store.h"
#include "shared/test_support.h"

namespace {

using Rows = std::vector<CounterRow>;

TEST(LogProperties, ContentOfEachUse) {
  testing_support::MachineScope machine;
  int result = 0;
  addLog("Memory", {"Memory::Available MBytes", "Memory::Pages/sec", "System::Threads"}, &result);
  ASSERT_EQ(result, 1);
  // When shown is false no content is returned at all, so the caption, rows and hasValues of that
  // case are not looked at.
  struct Case {
    const char* name;
    std::string title;
    std::vector<std::string> titles;
    std::vector<double> values;
    bool shown;
    std::string caption;
    Rows rows;
    bool hasValues;
  };
  // Without given counters the title names a log to look up, and an unknown or empty one gives
  // nothing. With given counters it is only the caption, so "Values" need not be a stored log.
  // hasValues tells whether any values were passed, not whether every row got one: the short
  // vector still sets it.
  const Case cases[] = {
      {"a log",
       "Memory",
       {},
       {},
       true,
       "\"Memory\" log properties",
       {{"Memory::Available MBytes", ""}, {"Memory::Pages/sec", ""}, {"System::Threads", ""}},
       false},
      {"no such log", "Disk", {}, {}, false, "", {}, false},
      {"no title", "", {}, {}, false, "", {}, false},
      {"values", "", {"a::b", "c::d"}, {1, 0.5}, true, "", {{"a::b", "1.00000"}, {"c::d", "0.50000"}}, true},
      // A short values vector: the counters without a value say so; extra values are ignored.
      {"short values",
       "Values",
       {"a::b", "c::d"},
       {2.25},
       true,
       "Values",
       {{"a::b", "2.25000"}, {"c::d", kUnavailableValue}},
       true},
      {"long values", "", {"a::b"}, {3, 4}, true, "", {{"a::b", "3.00000"}}, true},
      {"picker", "Add counters", {"a::b"}, {}, true, "Add counters", {{"a::b", ""}}, false},
  };
  for (const auto& c : cases) {
    const auto content = counterListContent(c.title, c.titles, c.values);
    // A mismatch ends the test here; when both sides agree that there is no content, the next line
    // skips the checks that would dereference it.
    ASSERT_EQ(content.has_value(), c.shown) << c.name;
    if (!content) continue;
    EXPECT_EQ(content->caption, c.caption) << c.name;
    EXPECT_EQ(content->rows, c.rows) << c.name;
    EXPECT_EQ(content->hasValues, c.hasValues) << c.name;
  }
}

// Covers a key with the text, a key without it and no key at all; the last two both read as an
// empty text, so a caller cannot tell them apart.
TEST(LogProperties, ExplanationOrNothing) {
  testing_support::MachineScope machine;
  auto& registry = platform::Registry::local();
  ASSERT_TRUE(registry.createKey(counterByTitleKey("Memory::Pages/sec")).isOk());
  ASSERT_TRUE(
      registry.setString(counterByTitleKey("Memory::Pages/sec"), "explanation", "Pages read or written.").isOk());
  ASSERT_TRUE(registry.createKey(counterByTitleKey("System::Threads")).isOk());
  EXPECT_EQ(counterExplanationText("Memory::Pages/sec"), "Pages read or written.");
  EXPECT_EQ(counterExplanationText("System::Threads"), "");
  EXPECT_EQ(counterExplanationText("No::Such"), "");
}

}  // namespace
