// The rows of the alert list: sorting by each column, refreshed messages on top, and the columns' texts and the
// value names that keep their widths.
#include "Tevrana/alerts/alert_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The address keeps its first octet in the lowest byte: the default 0x0100007F is 127.0.0.1.
AlertPtr row(int id, int level, std::int32_t time, const std::string& log, std::uint32_t ip = 0x0100007F) {
  auto m = std::make_shared<AlertMessage>();
  m->id = static_cast<std::uint64_t>(id);
  m->level = static_cast<std::uint8_t>(level);
  m->time = time;
  m->logTitle = log;
  m->ip = ip;
  return m;
}

std::vector<int> ids(const AlertRows& rows) {
  std::vector<int> result;
  for (const auto& m : rows.rows()) result.push_back(static_cast<int>(m->id));
  return result;
}

// Four rows, newest first as the store holds them; 2 and 3 tie on level and time, 1 and 4 on log.
std::vector<AlertPtr> fixture() {
  // Each call makes new messages, so a test that evicts one must keep the vector it built the rows
  // from. Read as plain integers the addresses would sort 2, 3, 4, 1, which tells a numeric
  // comparison from the octet order expected below.
  return {row(4, 50, 400, "b", 0x0200000A), row(3, 10, 300, "c", 0x0100000B), row(2, 10, 300, "a", 0x0100000A),
          row(1, 90, 100, "b", 0x0300000A)};
}

}  // namespace

TEST(AlertRows, SortOrders) {
  struct Clicks {
    std::vector<AlertColumn> clicks;
    std::vector<int> order;
  };
  // Ties keep the newer row first in both directions: 3 stands before 2 with level ascending and
  // descending alike, so a descending list is not simply the ascending one reversed.
  const Clicks cases[] = {
      {{}, {4, 3, 2, 1}},
      {{AlertColumn::time}, {1, 3, 2, 4}},
      {{AlertColumn::time, AlertColumn::time}, {4, 3, 2, 1}},
      {{AlertColumn::time, AlertColumn::time, AlertColumn::log}, {2, 4, 1, 3}},
      {{AlertColumn::level}, {3, 2, 4, 1}},
      {{AlertColumn::level, AlertColumn::level}, {1, 4, 3, 2}},
      {{AlertColumn::log, AlertColumn::log}, {3, 4, 1, 2}},
      // 10.0.0.1 < 10.0.0.2 < 10.0.0.3 < 11.0.0.1, octet by octet.
      {{AlertColumn::ip}, {2, 4, 1, 3}},
  };
  for (const auto& c : cases) {
    AlertRows rows;
    rows.rebuild(fixture(), nullptr);
    // A repeated click on a column flips its direction, while a click on another column starts
    // ascending again, as log does after two clicks on time.
    for (const auto column : c.clicks) rows.clickColumn(column);
    EXPECT_EQ(ids(rows), c.order) << c.clicks.size();
  }
}

TEST(AlertRows, EqualValuesCompareEqualBothWays) {
  // The ids differ, yet the result must be 0: the id is no hidden tie-breaker, and a descending
  // comparison must not turn equal into less or greater.
  const auto a = row(1, 10, 300, "x"), b = row(2, 10, 300, "x");
  for (int column = 0; column < kAlertColumnCount; ++column) {
    for (int direction : {1, -1}) {
      EXPECT_EQ(compareAlerts(*a, *b, static_cast<AlertColumn>(column), direction), 0) << column;
      EXPECT_EQ(compareAlerts(*a, *a, static_cast<AlertColumn>(column), direction), 0) << column;
    }
  }
  const auto low = row(3, 5, 1, "a"), high = row(4, 6, 2, "b");
  EXPECT_LT(compareAlerts(*low, *high, AlertColumn::level, 1), 0);
  EXPECT_GT(compareAlerts(*low, *high, AlertColumn::level, -1), 0);
}

TEST(AlertRows, RefreshedRowsGoOnTopWhateverTheSort) {
  AlertRows rows;
  auto held = fixture();
  rows.rebuild(held, nullptr);
  rows.clickColumn(AlertColumn::time);
  const auto fresh = std::vector<AlertPtr>{row(6, 1, 600, "b"), row(5, 1, 500, "filtered out")};
  // held[3] is record 1, the top row while time ascends. Without it 3, 2, 4 remain, and 6 goes
  // above them although its time would sort it last.
  const std::vector<AlertPtr> evicted = {held[3]};
  rows.update(evicted, fresh, [](const AlertMessage& m) { return m.logTitle != "filtered out"; });
  EXPECT_EQ(ids(rows), (std::vector<int>{6, 3, 2, 4}));
  EXPECT_EQ(rows.find(held[3].get()), -1);
  EXPECT_EQ(rows.at(4), nullptr);
  EXPECT_EQ(rows.at(-1), nullptr);
}

TEST(AlertColumns, CaptionsWidthsAndValueNames) {
  // Both arrays are indexed by column number, so a new column needs an entry in each, at its own
  // position.
  const char* captions[] = {"WL", "Time", "Machine", "IP address", "Log", "Analyzer", "Description"};
  const int widths[] = {35, 60, 80, 90, 100, 100, 90};
  for (int i = 0; i < kAlertColumnCount; ++i) {
    EXPECT_STREQ(alertColumns()[i].caption, captions[i]);
    EXPECT_EQ(alertColumns()[i].defaultWidth, widths[i]);
  }
  // The caption goes into the value name unchanged, space included, so renaming a column also
  // loses the width stored for it.
  EXPECT_EQ(columnWidthValueName("IP address"), "AnalyzersMessagesDialogIP addressColumnWidth");
  EXPECT_EQ(columnWidthValueName("WL"), "AnalyzersMessagesDialogWLColumnWidth");
}

// The zone is fixed before a time text is made, so the expected hour does not depend on the
// machine's own zone.
TEST(AlertColumns, CellTexts) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  AlertMessage m;
  m.level = 42;
  m.time = 1109671200;  // 2005-03-01 10:00:00 UTC
  m.machine = "localhost";
  m.ip = 0x0100007F;
  m.logTitle = "L";
  m.analyzerTitle = "A";
  m.description = "D";
  const char* texts[] = {"42", "2005/03/01 10:00:00", "localhost", "127.0.0.1", "L", "A", "D"};
  for (int i = 0; i < kAlertColumnCount; ++i) EXPECT_EQ(alertCellText(m, static_cast<AlertColumn>(i)), texts[i]);
  // Before 1970 still has a text.
  EXPECT_EQ(alertTimeText(-86400), "1969/12/31 00:00:00");
}
