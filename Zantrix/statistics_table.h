// The training rows of a statistics table as classes: every cell of the per-log table, classified by its column's
// scale. Learning loads it once the scales are built; the rule search then reads only these class indices.
// Loaded by one thread, then only read, so const use from several threads is safe.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Zantrix/scale.h"
#include "Zantrix/table_text.h"

namespace Zantrix {

class StatisticsTable {
 public:
  // Keeps a copy of `path` and refers to `scales` (one per column, not owned); reads nothing yet.
  StatisticsTable(const char* path, const std::vector<std::unique_ptr<Scale>>& scales);
  virtual ~StatisticsTable() = default;

  // Reads the table's rows (after its two header lines) into classes. Throws LoadDataException, after a line on
  // standard output, for a file that cannot be opened ("File not found <path>."), a row with too few or too many
  // fields or a field that is not a finite number ("Bad file format"), and a cell no scale can classify
  // ("Internal loading error"). Rows read before a failure stay.
  virtual void loadTable();
  // The same rows from a table read already (the file at path() as learning read it), without reading the file
  // again: what loadTable would make of it, failures included.
  void loadCells(const TableCells& cells);

  int rowCount() const { return scaleCount() == 0 ? 0 : static_cast<int>(cells_.size() / scaleCount()); }
  // The classes of row `i`, one per column.
  std::span<const int> row(int i) const {
    return std::span<const int>(cells_).subspan(static_cast<std::size_t>(i) * scaleCount(), scaleCount());
  }
  int scaleCount() const { return static_cast<int>(scales_.size()); }
  const Scale& scale(int c) const { return *scales_[c]; }
  // The classes of column `c`: its intervals and the out-of-bounds class.
  int classCount(int c) const { return scales_[c]->classCount(); }
  const std::string& path() const { return path_; }

  // Appends one row of classes; for tests and benchmarks that build tables without a file.
  void appendRow(std::span<const int> classes);

 private:
  std::string path_;
  const std::vector<std::unique_ptr<Scale>>& scales_;
  std::vector<int> cells_;  // row after row
};

}  // namespace Zantrix
