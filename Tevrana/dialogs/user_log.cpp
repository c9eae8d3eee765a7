/*
 * Keeps a selection of source logs and the counter set that grows out of it, then writes that set
 * to the store as a new log. load() must come first, because it fills the source list that the
 * selected positions refer to. The result is held twice, as a set that settles membership and as
 * lines that carry the display order, and a change to one has to leave both with the same titles.
 * addNewLog() stores the lines.
 */
#include "Tevrana/dialogs/user_log.h"

#include <algorithm>

#include "shared/logs_store.h"

bool UserLogBuilder::load(const std::set<std::string>& preselected) {
  sources_.clear();
  selected_.clear();
  allCounters_.clear();
  result_.clear();
  lines_.clear();
  int result = 0;
  const std::vector<std::string> titles = getLogsTitles(&result);
  if (result < 0) return false;
  std::vector<std::size_t> selected;
  for (const auto& title : titles) {
    Source source{title, {}, false};
    int counters = 0;
    const auto& read = getLogCountersTitles(title, &counters);
    // A log whose counters cannot be read is still listed, with no counters, so one such log does
    // not fail the whole load.
    if (counters >= 0) source.counters = read;
    allCounters_.insert(allCounters_.end(), source.counters.begin(), source.counters.end());
    // The size before the push is the position this source is about to get.
    if (preselected.count(title) != 0) selected.push_back(sources_.size());
    sources_.push_back(std::move(source));
  }
  selectSources(std::move(selected));
  return true;
}

void UserLogBuilder::selectSources(std::vector<std::size_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  positions.erase(
      std::remove_if(positions.begin(), positions.end(), [&](std::size_t p) { return p >= sources_.size(); }),
      positions.end());
  selected_ = std::move(positions);
  const auto isSelected = [&](std::size_t p) { return std::binary_search(selected_.begin(), selected_.end(), p); };
  // Deselected sources are taken out before new ones are added, so a counter shared with a newly
  // selected source survives: moving from {a, b} to {b, c} erases a and b, then inserts b and c.
  for (std::size_t p = 0; p < sources_.size(); ++p) {
    auto& source = sources_[p];
    if (source.contributes && !isSelected(p)) {
      for (const auto& counter : source.counters) result_.erase(counter);
      source.contributes = false;
    }
  }
  for (std::size_t p : selected_) {
    auto& source = sources_[p];
    if (source.contributes) continue;
    result_.insert(source.counters.begin(), source.counters.end());
    source.contributes = true;
  }
  refillLines();
}

void UserLogBuilder::refillLines() {
  lines_.assign(result_.begin(), result_.end());
}

std::string UserLogBuilder::proposeTitle(int* storeError) const {
  *storeError = 0;
  std::string base;
  for (std::size_t p : selected_) base += (base.empty() ? "" : " + ") + sources_[p].title;
  if (base.empty()) base = "log";
  std::string candidate = base;
  for (int n = 1; n <= kTitleTries; ++n) {
    int result = 0;
    // With base "A" the titles tried are "A", "A 1" and so on up to "A 9999"; if all are taken, "A
    // 10000" is returned untested. A result of -1 counts as taken.
    getLogCountersTitles(candidate, &result);
    // Only "no such log" makes a title free; any other failure of the store ends the search.
    if (result == -3) return candidate;
    if (result < 0 && result != -1) {
      *storeError = result;
      return candidate;
    }
    candidate = base + " " + std::to_string(n);
  }
  return candidate;
}

std::vector<std::string> UserLogBuilder::addCounters(const std::vector<std::string>& titles) {
  std::vector<std::string> added;
  for (const auto& title : titles) {
    if (!result_.insert(title).second) continue;
    lines_.push_back(title);
    added.push_back(title);
  }
  return added;
}

// The sources keep their contributes mark, so selecting the same sources again does not bring a
// removed counter back.
void UserLogBuilder::removeCounters(const std::vector<std::string>& titles) {
  for (const auto& title : titles) {
    result_.erase(title);
    lines_.erase(std::remove(lines_.begin(), lines_.end(), title), lines_.end());
  }
}

UserLogBuilder::AddOutcome UserLogBuilder::addNewLog(const std::string& title, bool removeSelected) {
  AddOutcome outcome;
  addLog(title, lines_, &outcome.addResult);
  if (outcome.addResult < 0) return outcome;
  if (removeSelected) {
    // From the last selected line back, so that erasing a source never moves one still to be erased.
    for (auto it = selected_.rbegin(); it != selected_.rend(); ++it) {
      const std::string source = sources_[*it].title;
      sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(*it));
      int result = 0;
      deleteLog(source, &result);
      if (result < 0) {
        // The walk runs backwards, so inserting at the front restores the list order.
        outcome.notDeleted.insert(outcome.notDeleted.begin(), source);
      } else {
        outcome.removedSources = true;
      }
    }
    selected_.clear();
  }
  Source added{title, lines_, false};
  sources_.push_back(std::move(added));
  return outcome;
}
