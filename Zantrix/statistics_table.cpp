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

void StatisticsTable::loadTable() {
  TableTextReader reader(path_, kMaxLine);
  if (!reader.opened()) {
    std::printf("File not found %s.\n", path_.c_str());
    throw LoadDataException("File not found " + path_ + ".");
  }
  const auto badFormat = [this] {
    std::printf("%s:  bad file format\n", path_.c_str());
    std::fflush(stdout);
    throw LoadDataException("Bad file format");
  };
  std::string line;
  std::vector<std::string_view> fields;
  for (int header = 0; header < 2; ++header) {
    const auto got = reader.next(&line);
    if (got == TableTextReader::Line::kEnd) return;
    if (got == TableTextReader::Line::kTooLong) badFormat();
  }
  const int columns = scaleCount();
  std::vector<int> classes(columns);
  for (;;) {
    const auto got = reader.next(&line);
    if (got == TableTextReader::Line::kEnd) break;
    // A line too long to read is an empty row, which has too few fields.
    if (got == TableTextReader::Line::kTooLong) line.clear();
    splitFields(line, &fields);
    if (static_cast<int>(fields.size()) != columns) badFormat();
    for (int c = 0; c < columns; ++c) {
      // The whole field is read: the parser prints full precision, and a cut field would be another number.
      const double value = leadingNumber(fields[c]);
      if (!std::isfinite(value)) badFormat();
      const int cls = scales_[c]->classifyNumber(value);
      if (cls < 0) {
        std::printf("%s:  internal loading error\n", path_.c_str());
        throw LoadDataException("Internal loading error");
      }
      classes[c] = cls;
    }
    appendRow(classes);
  }
}

}  // namespace Zantrix
