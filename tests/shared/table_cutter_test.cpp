/*
 * Compares one pass over a combined table for several logs with getCountersStatisticsFile, which
 * cuts for one log at a time and serves as the reference. A LogTableCut pairs the titles a log
 * wants with its output file. The cutter is fed the table in order through take(), and finish()
 * returns one result per log in the order of the cuts. The output files are read only after
 * finish().
 */
#include "shared/table_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/statistics_runs.h"
#include "test_support.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// One pass for several logs, fed in pieces of any size, gives each log what a cut of the whole table for that log
// alone gives: the same result and the same bytes.
TEST(TableCutter, EveryLogOfOnePassInAnyPiecesIsTheCutOfThatLogAlone) {
  testing_support::TempDir dir;
  std::string wide = "time;A;A;B\nTime;x;y;z\n";
  for (int row = 0; row < 3; ++row) {
    // The third field, A::y, is empty between two long ones. A row exceeds 79000 bytes, so in
    // pieces of 4096 a single field spans many take() calls.
    wide += std::to_string(row) + ";" + std::string(70000 + row * 37, '7') + ";;" + std::string(9000, '5') + "\n";
  }
  std::string many = "time;P;M;M\r\nTime;% T;Avail;Cache\r\n";
  for (int row = 0; row < 5000; ++row) {
    // Every 11th row, from row 0, has an empty last field, and every 5th ends in CRLF, so one
    // table mixes both line ends.
    many += std::to_string(row % 1440) + ";" + std::to_string(row * 0.37) + ";" + std::to_string(row * 4096) + ";" +
            (row % 11 == 0 ? "" : std::to_string(row % 97)) + (row % 5 == 0 ? "\r\n" : "\n");
  }
  // A title is a column's text in the first header line, "::", then its text in the second. The
  // lists ask out of table order, repeat titles and name columns that do not exist.
  const std::vector<std::vector<std::string>> titles = {
      {"time::Time", "A::y", "B::z", "A::x", "M::Cache", "P::% T"},
      {"B::z", "B::z"},
      {"A::x", "A::y", "B::z", "A::y", "A::x", "time::Time", "A::x", "A::y"},
      {"time::Time", "M::Cache", "P::% T"},
      {"M::Avail"},
      {"time::Time", "Nope::x"},
      {"no separator"},
  };
  const std::vector<std::string> tables = {
      wide,
      wide + "9;1;2\n" + wide,
      many,
      many + "1;2;3;4",
      many + "1;2;3\n" + many,
      "time;A\n\nTime;b\n",
      "time;A;B\nTime;x\n1;2\n",
      "time;A\nTime;x\n1;2\n\n3;4\n",
      "time;A\nTime;x",
      "time;A\n",
      "",
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::string& table = tables[t];
    writeFile(dir.path() / "combined", table);
    std::vector<int> alone;
    std::vector<std::string> aloneText;
    for (const auto& each : titles) {
      int result = 0;
      getCountersStatisticsFile(each, dir.path() / "combined", dir.path() / "alone", &result);
      alone.push_back(result);
      aloneText.push_back(readFile(dir.path() / "alone"));
    }
    // The last size hands the table over whole; the added 1 keeps the step above zero for the
    // empty table.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, table.size() + 1}) {
      std::vector<LogTableCut> cuts;
      for (std::size_t i = 0; i < titles.size(); ++i) {
        cuts.push_back({titles[i], dir.path() / ("log" + std::to_string(i))});
      }
      TableCutter cutter(cuts);
      for (std::size_t at = 0; at < table.size(); at += piece) cutter.take(std::string_view(table).substr(at, piece));
      EXPECT_EQ(cutter.finish(), alone) << "table " << t << ", pieces of " << piece;
      for (std::size_t i = 0; i < titles.size(); ++i) {
        // Compared as a bool, so a mismatch prints the message below instead of tables that can be
        // hundreds of kilobytes long.
        EXPECT_TRUE(readFile(cuts[i].perLogFile) == aloneText[i])
            << "table " << t << ", pieces of " << piece << ", log " << i << ": the per-log tables differ";
      }
    }
  }
}

TEST(TableCutter, ALogWhoseTableCannotBeCreatedFailsAloneAndALogWithoutTitlesHasEmptyLines) {
  testing_support::TempDir dir;
  // The first log's output path is an existing folder, so no file can be created there.
  TableCutter cutter({{{"time::Time"}, dir.path()}, {{"A::x"}, dir.path() / "a.csv"}, {{}, dir.path() / "none.csv"}});
  cutter.take("time;A\nTime;x\n1;2\n");
  EXPECT_EQ(cutter.finish(), (std::vector<int>{-11, 3, 3}));
  EXPECT_EQ(readFile(dir.path() / "a.csv"), "A\nx\n2\n");
  EXPECT_EQ(readFile(dir.path() / "none.csv"), "\n\n\n");
}

}  // namespace
