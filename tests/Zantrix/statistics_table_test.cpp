/*
 * Tests how a semicolon-separated file becomes rows of class indices. The fixture builds two
 * scales; its load helper writes a text to a temporary file, loads it through a StatisticsTable
 * and hands back the rows together with the message of a LoadDataException. Rows read before a bad
 * line stay in the table, so the cases check rows and message together. The last test checks what
 * is thrown against what is printed.
 */
#include "Zantrix/statistics_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/load_data_exception.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;
using Zantrix::ClusterScale;
using Zantrix::LoadDataException;
using Zantrix::Scale;
using Zantrix::StatisticsTable;

class StatisticsTableTest : public ::testing::Test {
 protected:
  // Two columns: the minute of the day, intervals (0, 479) and (480, 1439); a value, intervals (0, 10) and
  // (1e12, 2e12).
  StatisticsTableTest() {
    auto minutes = std::make_unique<ClusterScale>();
    minutes->setIntervals({{0, 479}, {480, 1439}}, 0, 0);
    auto values = std::make_unique<ClusterScale>();
    values->setIntervals({{0, 10}, {1e12, 2e12}}, 0, 0);
    scales_.push_back(std::move(minutes));
    scales_.push_back(std::move(values));
  }

  // Loads `text` and returns its rows; the exception's message, if any, goes to *error.
  std::vector<std::vector<int>> load(const std::string& text, std::string* error = nullptr) {
    const auto path = dir_.path() / "table.csv";
    writeFile(path, text);
    StatisticsTable table(path.c_str(), scales_);
    try {
      table.loadTable();
    } catch (const LoadDataException& e) {
      if (error != nullptr) *error = e.message();
    }
    // Runs after a failed load as well, which makes the rows accepted before the bad line visible.
    // They are copied because the table ends with this function.
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < table.rowCount(); ++i) rows.emplace_back(table.row(i).begin(), table.row(i).end());
    return rows;
  }

  TempDir dir_;
  std::vector<std::unique_ptr<Scale>> scales_;
};

// The two heading lines are not counted as rows: the body that follows starts at row 0.
const char kHeader[] = "time;Memory\nTime;Available Bytes\n";

TEST_F(StatisticsTableTest, ClassifiesEveryCell) {
  std::string error;
  // A class is the index of the interval holding the value, and a value in none of them gets the
  // number of intervals. So 1000;11 gives 1 for the minute and 2 for 11, which lies between 10 and
  // 1e12.
  EXPECT_EQ(load(std::string(kHeader) + "10;5\n600;1500000000000\n1000;11\n", &error),
            (std::vector<std::vector<int>>{{0, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(error, "");
}

// `rows` holds what must remain after loading, even when it fails; an empty `error` means that no
// exception is expected.
struct LoadCase {
  const char* what;
  std::string body;
  std::vector<std::vector<int>> rows;
  std::string error;
};

TEST_F(StatisticsTableTest, TableOfInputs) {
  const LoadCase cases[] = {
      {"header only", "", {}, ""},
      {"runs of separators make no empty field", "10;;5\n;;600;;1500000000000;\n", {{0, 0}, {1, 1}}, ""},
      {"a last line without a line break is not read", "10;5\n600;7", {{0, 0}}, ""},
      {"CR LF line ends", "10;5\r\n600;7\r\n", {{0, 0}, {1, 0}}, ""},
      // The parser prints full precision; a cut field would read a thousand times smaller and land in (0, 10).
      {"a long value is read whole", "10;1500000000000000\n", {{0, 2}}, ""},
      {"one field fewer", "10;5\n600\n", {{0, 0}}, "Bad file format"},
      {"one field more", "10;5\n600;5;7\n", {{0, 0}}, "Bad file format"},
      {"an empty line", "10;5\n\n", {{0, 0}}, "Bad file format"},
      {"a value that is not finite", "10;5\n600;inf\n", {{0, 0}}, "Bad file format"},
      {"NaN", "600;nan\n", {}, "Bad file format"},
      {"an overflowing value", "600;1e999\n", {}, "Bad file format"},
      {"a field without a number reads as 0", "10;abc\n", {{0, 0}}, ""},
  };
  for (const auto& c : cases) {
    // Fresh for each case, because load leaves it untouched when nothing is thrown.
    std::string error;
    EXPECT_EQ(load(kHeader + c.body, &error), c.rows) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(StatisticsTableTest, FailuresNameTheFile) {
  const auto missing = dir_.path() / "missing.csv";
  StatisticsTable table(missing.c_str(), scales_);
  // Only one stdout capture can be active at a time, so each must be fetched before the next
  // begins.
  testing::internal::CaptureStdout();
  try {
    table.loadTable();
    // Without this, a load that does not throw would skip the check in the handler unnoticed.
    ADD_FAILURE() << "a missing file loaded";
  } catch (const LoadDataException& e) {
    EXPECT_EQ(std::string(e.message()), "File not found " + missing.string() + ".");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File not found " + missing.string() + ".\n");

  testing::internal::CaptureStdout();
  std::string error;
  load(std::string(kHeader) + "10\n", &error);
  // For a bad line only the printed text carries the path; the exception's message is the same for
  // every file.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), (dir_.path() / "table.csv").string() + ":  bad file format\n");
  EXPECT_EQ(error, "Bad file format");
}

}  // namespace
