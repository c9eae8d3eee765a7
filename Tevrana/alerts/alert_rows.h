// The rows of the alert list: the held messages that pass the filters, in the order the list shows them. A full
// rebuild lists them newest first; a refresh removes the rows of evicted messages and puts the new ones on top,
// newest first, whatever order a column sort made before; a click on a column header sorts by it (ascending, then
// flipping on every further click of the same column). Each row shares its message, so a row never outlives it.
// Plain class; the list model of the window wraps one. Used by the window thread under the store's messagesLock.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Tevrana/alerts/alert_columns.h"
#include "Tevrana/alerts/alert_store.h"

class AlertRows {
 public:
  using Passes = std::function<bool(const AlertMessage&)>;

  // The messages of `source` that `passes` accepts, in source order.
  static std::vector<AlertPtr> passing(const std::vector<AlertPtr>& source, const Passes& passes);

  const std::vector<AlertPtr>& rows() const { return rows_; }
  int size() const { return static_cast<int>(rows_.size()); }
  // The message of a row, or nullptr outside the rows.
  const AlertMessage* at(int row) const;
  // The row of `message`, or -1 when it has none.
  int find(const AlertMessage* message) const;

  void assign(std::vector<AlertPtr> rows) { rows_ = std::move(rows); }
  void eraseAt(int row);
  void insertAtTop(const std::vector<AlertPtr>& messages);

  // The full rebuild: the passing messages of `source`.
  void rebuild(const std::vector<AlertPtr>& source, const Passes& passes) { rows_ = passing(source, passes); }
  // The incremental update: rows of `evicted` go, the passing messages of `fresh` go on top.
  void update(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh, const Passes& passes);

  // A click on the header of `column`: a new column sorts ascending, the same one flips its direction.
  void clickColumn(AlertColumn column);
  // Sorts the rows by the current column (stable: equal rows keep their order). No column yet: nothing.
  void sort();
  std::optional<AlertColumn> sortColumn() const { return sortColumn_; }
  int sortDirection() const { return sortDirection_; }

 private:
  std::vector<AlertPtr> rows_;
  std::optional<AlertColumn> sortColumn_;
  int sortDirection_ = 1;
};
