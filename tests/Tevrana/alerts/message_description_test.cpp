// The message description's text: the rules' counters with their titles and values, five decimals in the C
// locale, and the counters a message holds no value for.
#include "Tevrana/alerts/message_description.h"

#include <gtest/gtest.h>

#include <clocale>

#include "shared/test_support.h"

namespace {

// Knows ids 1 to 3 only: 1 gives "A", 3 gives "C". For 0 or 9 it returns false and leaves *title
// as the caller set it. The empty first entry lets the id index the table directly.
CounterTitleOf titles() {
  return [](std::uint64_t id, std::string* title) {
    static const char* names[] = {"", "A", "B", "C"};
    if (id < 1 || id > 3) return false;
    *title = names[id];
    return true;
  };
}

}  // namespace

TEST(MessageDescription, RulesWithTheirValues) {
  AlertMessage m;
  // One rule with two parts: counters 1 and 2 come under the "While" heading, counter 3 under the
  // anomalous one.
  m.counterSets = {{{1, 2}, {3}}};
  m.counterValues = {{1, 1.5}, {2, 2.0}, {3, 0.25}};
  const auto rules = describeRules(m, titles());
  EXPECT_EQ(messageDescriptionText("disk is slow", rules),
            "Description:\r\ndisk is slow\r\n"
            "\r\nWhile folowing counters have values:\r\nA = 1.50000;\r\nB = 2.00000;\r\n"
            "next counters have anomal values:\r\nC = 0.25000;\r\n");
  EXPECT_EQ(messageDescriptionCaption("Rules"), "Rules message description");
}

TEST(MessageDescription, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<AlertCounterSet> sets;
    std::map<std::uint64_t, double> values;
    std::string text;
  };
  const Case cases[] = {
      {"no rule", {}, {}, "Description:\r\nd\r\n"},
      {"empty condition part",
       {{{}, {3}}},
       {{3, -1.0}},
       "Description:\r\nd\r\n\r\nnext counters have anomal values:\r\nC = -1.00000;\r\n"},
      // Fewer values than the rule names: the missing one shows 0, an unknown id an empty title.
      {"missing value and title",
       {{{1}, {9}}},
       {},
       "Description:\r\nd\r\n\r\nWhile folowing counters have values:\r\nA = 0.00000;\r\n"
       "next counters have anomal values:\r\n = 0.00000;\r\n"},
  };
  // Each case builds a new message, so values from one case cannot reach the next.
  for (const auto& c : cases) {
    AlertMessage m;
    m.counterSets = c.sets;
    m.counterValues = c.values;
    EXPECT_EQ(messageDescriptionText("d", describeRules(m, titles())), c.text) << c.name;
  }
}

TEST(MessageDescription, CounterValuesLeaveOutUnknownIds) {
  AlertMessage m;
  // The values sit in a map, so they come out by ascending id whatever order they are written in:
  // 1 (A), then 3 (C). Id 9 has no title and is dropped here, whereas a rule naming it keeps its
  // line.
  m.counterValues = {{3, 0.5}, {9, 7.0}, {1, 2.0}};
  EXPECT_EQ(describeCounterValues(m, titles()), (std::vector<DescribedCounter>{{"A", 2.0}, {"C", 0.5}}));
}

TEST(MessageDescription, NumbersInTheCLocale) {
  testing_support::TempDir scratch;
  if (!testing_support::useCommaDecimalLocale(scratch.path())) GTEST_SKIP() << "no comma locale";
  EXPECT_EQ(fixedFiveText(1.5), "1.50000");
  // The sixth decimal decides the rounding: .123456 becomes .12346.
  EXPECT_EQ(fixedFiveText(-1234567.123456), "-1234567.12346");
  // The locale belongs to the whole process, so without this line later tests would run with the
  // comma locale.
  std::setlocale(LC_ALL, "C");
}
