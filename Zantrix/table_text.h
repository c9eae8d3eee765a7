// Reading the text of a statistics table: whole lines, with a length limit, and their ";"-separated fields, where
// runs of separators count as one and empty fields do not exist. Learning (which counts value texts) and the table
// loader (which classifies every cell) read a table through it, so both see the same rows and the same fields.
// Learning reads the table once, whole, into TableCells, and takes both the frequencies of its value texts and
// the classes of its cells from there.
// A TableTextReader or TableCells is used by one thread at a time (TableCells, once read, only read, from any);
// splitFields is pure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zantrix {

class TableTextReader {
 public:
  enum class Line {
    kRead,     // a whole line, without its line end
    kEnd,      // no more lines; a last line without a line break is not read
    kTooLong,  // a line longer than the limit (nothing of it is handed out)
  };

  // Opens `path` for reading. opened() tells whether it could be.
  TableTextReader(const std::string& path, std::size_t maxLineLength);
  bool opened() const { return file_ != nullptr; }

  // Reads the next line into *line (its CR LF or LF removed).
  Line next(std::string* line);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  bool refill();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::size_t maxLineLength_;
  std::vector<char> chunk_;
  std::size_t chunkPosition_ = 0;
  std::size_t chunkSize_ = 0;
};

// Splits `line` at ";" into *fields, which point into `line`; separators in a row make no empty field.
void splitFields(std::string_view line, std::vector<std::string_view>* fields);

// A statistics table as learning reads it: the lines a TableTextReader with the same limit hands out, the first
// line naming the columns, the second skipped, each row after them holding at least one field per column, each
// such field starting with a finite number. Every cell keeps its text and that number.
class TableCells {
 public:
  enum class Read {
    kRead,       // one row or more
    kNotOpened,  // the file cannot be opened
    kBadFormat,  // a first line with no field or too long, a line too long, a row too short, a cell not finite
    kNoRows,     // nothing after the two header lines
  };

  // One distinct text of a column: its number and how many of the column's cells hold it.
  struct DistinctText {
    std::string_view text;
    double value;
    int count;
  };

  TableCells() = default;
  // The texts point into the object's own copy of the file.
  TableCells(const TableCells&) = delete;
  TableCells& operator=(const TableCells&) = delete;

  // Reads `path` whole with lines of at most `maxLineLength` characters. Anything but kRead leaves the object
  // empty.
  Read read(const std::string& path, std::size_t maxLineLength);

  int columnCount() const { return columns_; }
  int rowCount() const { return rows_; }
  std::string_view text(int row, int c) const { return columnCells_[c].texts[row]; }
  double value(int row, int c) const { return columnCells_[c].values[row]; }
  // The first row with more fields than there are columns, or -1 (the table loader refuses such a row, learning
  // only counts the first fields).
  int firstLongRow() const { return firstLongRow_; }
  // The number of each cell of column `c`, row after row.
  std::span<const double> columnValues(int c) const { return columnCells_[c].values; }
  // The distinct texts of column `c` in ascending order of the texts as std::string compares them.
  void distinctTexts(int c, std::vector<DistinctText>* out) const;

 private:
  // The cells of one column, row after row: a column's cells lie together for its frequencies.
  struct Column {
    std::vector<std::string_view> texts;  // into bytes_
    std::vector<std::uint64_t> leading;   // each text's first eight bytes, taken while its line is at hand
    std::vector<std::uint64_t> next;      // and its next eight
    std::vector<double> values;
  };
  void clear();

  std::string bytes_;  // the file
  std::vector<Column> columnCells_;
  int columns_ = 0;
  int rows_ = 0;
  int firstLongRow_ = -1;
};

}  // namespace Zantrix
