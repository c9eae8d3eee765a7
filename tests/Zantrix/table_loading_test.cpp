// Learning's reading of a table read once, whole, against the plain way over random tables: the lines read
// one by one, every value text counted in an ordered map, the scales built from the map's frequencies and the table
// loaded from the file again. Both must refuse the same tables, count the same texts in the same order, build
// scales of the same bytes and give every cell the same class, failures of the loader included.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/load_data_exception.h"
#include "Zantrix/statistics_table.h"
#include "Zantrix/table_text.h"
#include "Zantrix/value_text.h"
#include "zantrix_test_support.h"

namespace {

using namespace zantrix_testing;
using Zantrix::ClusterScale;
using Zantrix::LoadDataException;
using Zantrix::Scale;
using Zantrix::StatisticsTable;
using Zantrix::TableCells;
using Zantrix::TableTextReader;

// What learning made of a table.
struct Learned {
  TableCells::Read read = TableCells::Read::kRead;
  std::vector<std::vector<std::pair<std::string, int>>> counts;  // per column, the distinct texts in order
  std::vector<std::vector<std::uint8_t>> scales;                 // each scale's record
  std::vector<int> cells;                                        // the loaded rows' classes, row after row
  std::string loadError;                                         // the loader's message, if it failed

  bool operator==(const Learned&) const = default;
};

Learned refused(TableCells::Read why) {
  Learned learned;
  learned.read = why;
  return learned;
}

std::unique_ptr<ClusterScale> learningScale() {
  return std::make_unique<ClusterScale>(4, 0.001, 0.01, 100);
}

void loaded(const std::vector<std::unique_ptr<Scale>>& scales, const StatisticsTable& table, Learned* learned) {
  for (const auto& scale : scales) {
    ByteWriter out;
    scale->saveScale(out);
    learned->scales.push_back(out.bytes());
  }
  for (int i = 0; i < table.rowCount(); ++i) {
    learned->cells.insert(learned->cells.end(), table.row(i).begin(), table.row(i).end());
  }
}

Learned plainLearning(const std::string& path, std::size_t lineLimit) {
  Learned learned;
  TableTextReader reader(path, lineLimit);
  if (!reader.opened()) return refused(TableCells::Read::kNotOpened);
  std::string line;
  std::vector<std::string_view> fields;
  if (reader.next(&line) != TableTextReader::Line::kRead) return refused(TableCells::Read::kBadFormat);
  Zantrix::splitFields(line, &fields);
  const std::size_t columns = fields.size();
  if (columns == 0) return refused(TableCells::Read::kBadFormat);
  const auto second = reader.next(&line);
  if (second == TableTextReader::Line::kTooLong) return refused(TableCells::Read::kBadFormat);
  std::vector<std::map<std::string, int>> counts(columns);
  int rows = 0;
  while (second == TableTextReader::Line::kRead) {
    const auto got = reader.next(&line);
    if (got == TableTextReader::Line::kEnd) break;
    if (got == TableTextReader::Line::kTooLong) return refused(TableCells::Read::kBadFormat);
    Zantrix::splitFields(line, &fields);
    if (fields.size() < columns) return refused(TableCells::Read::kBadFormat);
    for (std::size_t c = 0; c < columns; ++c) {
      if (!std::isfinite(Zantrix::leadingNumber(fields[c]))) return refused(TableCells::Read::kBadFormat);
      ++counts[c][std::string(fields[c])];
    }
    ++rows;
  }
  if (rows == 0) return refused(TableCells::Read::kNoRows);

  std::vector<std::unique_ptr<Scale>> scales;
  for (const auto& column : counts) {
    learned.counts.emplace_back(column.begin(), column.end());
    std::map<std::string, double> frequencies;
    for (const auto& [text, count] : column) frequencies.emplace(text, count * (1.0 / rows));
    auto scale = learningScale();
    scale->buildScale(frequencies, rows);
    scales.push_back(std::move(scale));
  }
  StatisticsTable table(path.c_str(), scales);
  try {
    table.loadTable();
  } catch (const LoadDataException& e) {
    learned.loadError = e.message();
  }
  loaded(scales, table, &learned);
  return learned;
}

Learned fastLearning(const std::string& path, std::size_t lineLimit) {
  Learned learned;
  TableCells cells;
  learned.read = cells.read(path, lineLimit);
  if (learned.read != TableCells::Read::kRead) return learned;
  std::vector<std::unique_ptr<Scale>> scales;
  std::vector<TableCells::DistinctText> texts;
  for (int c = 0; c < cells.columnCount(); ++c) {
    cells.distinctTexts(c, &texts);
    std::vector<ClusterScale::ValueFrequency> frequencies;
    learned.counts.emplace_back();
    for (const auto& text : texts) {
      learned.counts.back().emplace_back(std::string(text.text), text.count);
      frequencies.push_back({text.value, text.count * (1.0 / cells.rowCount())});
    }
    auto scale = learningScale();
    scale->buildScale(frequencies);
    scales.push_back(std::move(scale));
  }
  StatisticsTable table(path.c_str(), scales);
  try {
    table.loadCells(cells);
  } catch (const LoadDataException& e) {
    learned.loadError = e.message();
  }
  loaded(scales, table, &learned);
  return learned;
}

// A random cell text: numbers of every form strtod reads, with their near twins (another text of the same number,
// texts alike in their first eight or sixteen bytes or more, bytes above 127 and zero bytes after the number), and
// whole numbers that repeat.
std::string randomCell(TableRandom& random) {
  static const char* const kSame[] = {"1", "1.0", "01", "+1", " 1", "1e0", "1.", "1x", "1\x01", "1\xe9", "10"};
  static const char* const kPrefixed[] = {
      "123456789.125",     "123456789.1250",      "123456789.13",        "12345678",
      "1234567",           "123456789",           "123456789\xff",       "12345678\x80",
      "-123456789.5",      "1234567890123456",    "1234567890123456.25", "1234567890123456.250",
      "12345678901234567", "123456789012345\xff", "1234567890123456\x80"};
  switch (random.below(8)) {
    case 0:
      return kSame[random.below(static_cast<int>(std::size(kSame)))];
    case 1:
      return kPrefixed[random.below(static_cast<int>(std::size(kPrefixed)))];
    case 2:
      return std::to_string(random.below(6));
    case 3: {
      char digits[40];
      const double value = (random.below(2000) - 1000) / 7.0;
      const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 18).ptr;
      return std::string(digits, end);
    }
    case 4:
      return std::string("5") + '\0' + std::to_string(random.below(3));
    case 5:
      return random.below(2) == 0 ? "-0" : "0.000001";
    case 6:
      return std::to_string(random.below(100)) + "e" + std::to_string(random.below(5) - 2);
    default:
      return std::to_string(1000 + random.below(50)) + "." + std::to_string(random.below(1000));
  }
}

// A random table: most well formed, the others with one fault somewhere (a short or a long row, an empty line, a
// number beyond the double range or an infinity); some with CR LF line ends or a last line without a line end.
std::string randomTable(TableRandom& random, int columns) {
  std::string text = "time";
  for (int c = 1; c < columns; ++c) text += ";Object" + std::to_string(c);
  text += "\nTime";
  for (int c = 1; c < columns; ++c) text += ";Counter";
  text += random.below(4) == 0 ? "\r\n" : "\n";
  const int rows = random.below(10) == 0 ? 0 : 1 + random.below(300);
  const int fault = random.below(12);  // 0 to 4: which one, in row `faulty`
  const int faulty = rows > 0 ? random.below(rows) : 0;
  for (int r = 0; r < rows; ++r) {
    int fields = columns;
    if (r == faulty && fault == 0) fields = columns - 1;
    if (r == faulty && fault == 1) fields = columns + 1;
    if (r == faulty && fault == 2) fields = 0;
    for (int c = 0; c < fields; ++c) {
      if (c > 0) text += random.below(30) == 0 ? ";;" : ";";
      if (r == faulty && c == 0 && fault == 3) {
        text += "1e999";
      } else if (r == faulty && c == fields - 1 && fault == 4) {
        text += "-inf";
      } else {
        text += randomCell(random);
      }
    }
    text += random.below(10) == 0 ? "\r\n" : "\n";
  }
  if (random.below(5) == 0) text += "7;8";
  return text;
}

std::string describe(const Learned& learned) {
  return "read " + std::to_string(static_cast<int>(learned.read)) + ", " + std::to_string(learned.counts.size()) +
         " columns, " + std::to_string(learned.cells.size()) + " cells, load error \"" + learned.loadError + "\"";
}

TEST(TableLoading, ReadingOnceLearnsWhatThePlainReadingLearns) {
  TempDir dir;
  const auto path = (dir.path() / "table.csv").string();
  TableRandom random(20261219);
  int learnedTables = 0;
  for (int round = 0; round < 400; ++round) {
    const int columns = 1 + random.below(6);
    writeFile(path, randomTable(random, columns));
    const std::size_t limit = random.below(6) == 0 ? 40 : 32767;
    const Learned plain = plainLearning(path, limit);
    const Learned fast = fastLearning(path, limit);
    ASSERT_EQ(fast, plain) << "round " << round << ": fast " << describe(fast) << ", plain " << describe(plain) << "\n"
                           << readFile(path);
    if (plain.read == TableCells::Read::kRead && plain.loadError.empty()) ++learnedTables;
  }
  // The rounds reached the scales and the loader often enough to mean something.
  EXPECT_GT(learnedTables, 100);
}

}  // namespace
