#include "Zantrix/statistics_table.h"

#include <cmath>
#include <cstdio>

#include "Zantrix/load_data_exception.h"
#include "Zantrix/table_text.h"
#include "Zantrix/value_text.h"

namespace Zantrix {

namespace {

constexpr std::size_t kMaxLine = 1048575;

}  // namespace

StatisticsTable::StatisticsTable(const char* path, const std::vector<std::unique_ptr<Scale>>& scales)
    : path_(path != nullptr ? path : ""), scales_(scales) {}

void StatisticsTable::appendRow(std::span<const int> classes) {
  cells_.insert(cells_.end(), classes.begin(), classes.end());
}

namespace {

[[noreturn]] void badFormat(const std::string& path) {
  std::printf("%s:  bad file format\n", path.c_str());
  std::fflush(stdout);
  throw LoadDataException("Bad file format");
}

[[noreturn]] void notClassified(const std::string& path) {
  std::printf("%s:  internal loading error\n", path.c_str());
  throw LoadDataException("Internal loading error");
}

}  // namespace

void StatisticsTable::loadTable() {
  TableTextReader reader(path_, kMaxLine);
  if (!reader.opened()) {
    std::printf("File not found %s.\n", path_.c_str());
    throw LoadDataException("File not found " + path_ + ".");
  }
  std::string line;
  std::vector<std::string_view> fields;
  for (int header = 0; header < 2; ++header) {
    const auto got = reader.next(&line);
    if (got == TableTextReader::Line::kEnd) return;
    if (got == TableTextReader::Line::kTooLong) badFormat(path_);
  }
  const int columns = scaleCount();
  std::vector<int> classes(columns);
  for (;;) {
    const auto got = reader.next(&line);
    if (got == TableTextReader::Line::kEnd) break;
    // A line too long to read is an empty row, which has too few fields.
    if (got == TableTextReader::Line::kTooLong) line.clear();
    splitFields(line, &fields);
    if (static_cast<int>(fields.size()) != columns) badFormat(path_);
    for (int c = 0; c < columns; ++c) {
      // The whole field is read: the parser prints full precision, and a cut field would be another number.
      const double value = leadingNumber(fields[c]);
      if (!std::isfinite(value)) badFormat(path_);
      const int cls = scales_[c]->classifyNumber(value);
      if (cls < 0) notClassified(path_);
      classes[c] = cls;
    }
    appendRow(classes);
  }
}

void StatisticsTable::loadCells(const TableCells& cells) {
  const int columns = scaleCount();
  const int rows = cells.rowCount();
  // A row of another width than the scales is refused as the file's reader refuses it, after the rows before it;
  // so is a row with a cell no scale classifies.
  int good = cells.columnCount() != columns ? 0 : cells.firstLongRow() >= 0 ? cells.firstLongRow() : rows;
  bool unclassified = false;
  const std::size_t first = cells_.size();
  cells_.resize(first + static_cast<std::size_t>(good) * columns);
  // Column by column, where each column's numbers lie together.
  for (int c = 0; c < columns && good > 0; ++c) {
    const Scale& scale = *scales_[c];
    const std::span<const double> values = cells.columnValues(c);
    for (int row = 0; row < good; ++row) {
      const int cls = scale.classifyNumber(values[row]);
      if (cls < 0) {
        good = row;
        unclassified = true;
        break;
      }
      cells_[first + static_cast<std::size_t>(row) * columns + c] = cls;
    }
  }
  cells_.resize(first + static_cast<std::size_t>(good) * columns);
  if (unclassified) notClassified(path_);
  if (good < rows) badFormat(path_);
}

}  // namespace Zantrix
