// What the user-defined log dialog decides: the source logs (every log of the store, in store order, with their
// counters), which of them contribute to the resulting counter set, the list of resulting counters as the dialog
// shows it, the title it proposes, and adding the new log with or without deleting the selected sources (which
// joins several logs into one). Plain, over the store; window thread.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

class UserLogBuilder {
 public:
  struct Source {
    std::string title;
    std::vector<std::string> counters;  // as read from the store; none when they cannot be read
    bool contributes = false;           // its counters are in the result because it is selected
  };

  // How many numbered titles ProposeLogTitle tries before it gives up on finding a free one.
  static constexpr int kTitleTries = 10000;

  // Reads every log with its counters and selects those named in `preselected`. False, with nothing listed, when
  // the logs cannot be read.
  bool load(const std::set<std::string>& preselected);

  const std::vector<Source>& sources() const { return sources_; }
  // Positions of the selected sources, ascending.
  const std::vector<std::size_t>& selectedSources() const { return selected_; }
  // The counters of every log, log after log, repeats kept: what "Add counters" offers.
  const std::vector<std::string>& allCounters() const { return allCounters_; }
  // The resulting counters in the order the list shows them: byte order after a change of the sources, counters
  // added by "Add counters" after them.
  const std::vector<std::string>& resultLines() const { return lines_; }

  // A new selection of sources: deselected ones take their counters out of the result (also those another
  // selected source shares), newly selected ones add theirs, and the list is refilled in byte order.
  void selectSources(std::vector<std::size_t> positions);

  // The proposal for the new title: the selected sources' titles joined by " + " ("log" with none), followed by
  // " 1", " 2" ... while a log of that title exists. *storeError gets a store error that ended the search (0 when
  // none); after kTitleTries taken titles the last candidate stands.
  std::string proposeTitle(int* storeError) const;

  // Appends each title not yet in the result, in order; returns those appended.
  std::vector<std::string> addCounters(const std::vector<std::string>& titles);
  // Takes these titles out of the result and the list.
  void removeCounters(const std::vector<std::string>& titles);

  struct AddOutcome {
    int addResult = 0;                    // the store's result of addLog (negative: nothing else was done)
    std::vector<std::string> notDeleted;  // selected sources whose deletion failed
    bool removedSources = false;          // some source was deleted
  };
  // Stores the new log with the listed counters; then, with `removeSelected`, deletes the selected sources (their
  // lines go, later lines keep their own entries). The new log becomes the last source, not selected.
  AddOutcome addNewLog(const std::string& title, bool removeSelected);

 private:
  void refillLines();

  std::vector<Source> sources_;
  std::vector<std::size_t> selected_;
  std::vector<std::string> allCounters_;
  std::set<std::string> result_;
  std::vector<std::string> lines_;
};
