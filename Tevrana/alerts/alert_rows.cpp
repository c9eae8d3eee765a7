/*
 * Keeps the list's rows as shared message pointers and edits them by position. Rows are matched by
 * address, not by content, so a lookup needs the very object that was put in.
 */
#include "Tevrana/alerts/alert_rows.h"

#include <algorithm>

std::vector<AlertPtr> AlertRows::passing(const std::vector<AlertPtr>& source, const Passes& passes) {
  std::vector<AlertPtr> result;
  result.reserve(source.size());
  for (const auto& message : source) {
    // An empty filter accepts every message.
    if (!passes || passes(*message)) result.push_back(message);
  }
  return result;
}

const AlertMessage* AlertRows::at(int row) const {
  return row >= 0 && row < size() ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
}

int AlertRows::find(const AlertMessage* message) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == message) return static_cast<int>(i);
  }
  return -1;
}

void AlertRows::eraseAt(int row) {
  if (row >= 0 && row < size()) rows_.erase(rows_.begin() + row);
}

void AlertRows::insertAtTop(const std::vector<AlertPtr>& messages) {
  rows_.insert(rows_.begin(), messages.begin(), messages.end());
}

void AlertRows::update(const std::vector<AlertPtr>& evicted, const std::vector<AlertPtr>& fresh, const Passes& passes) {
  // An evicted message that the filter had left out has no row: find gives -1, which eraseAt
  // ignores.
  for (const auto& message : evicted) eraseAt(find(message.get()));
  insertAtTop(passing(fresh, passes));
}

void AlertRows::clickColumn(AlertColumn column) {
  // Compared before sortColumn_ changes: clicks on one column give 1, -1, 1, and another column
  // starts at 1 again.
  sortDirection_ = sortColumn_ == column ? -sortDirection_ : 1;
  sortColumn_ = column;
  sort();
}

void AlertRows::sort() {
  if (!sortColumn_) return;
  const AlertColumn column = *sortColumn_;
  const int direction = sortDirection_;
  std::stable_sort(rows_.begin(), rows_.end(), [column, direction](const AlertPtr& a, const AlertPtr& b) {
    return compareAlerts(*a, *b, column, direction) < 0;
  });
}
