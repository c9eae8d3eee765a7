// The Messages commands of the tree: which logs and analyzers the alert messages view shows when the user asks for
// the messages of the selection (the Analyzers and Messages menus, a double click on the messages root, a selection
// change). The choice is a pure function of the selection; the tree hands its result to the view. Window thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The logs and analyzers the view is to show: with selected logs, their titles and no analyzer; otherwise each
// selected analyzer's log once, in the order of first appearance, and every selected analyzer's title.
struct MessageSelection {
  std::vector<std::string> logs;
  std::vector<std::string> analyzers;
  bool operator==(const MessageSelection&) const = default;
};

// The selection of OnShowSelectionMessages from the selected log titles and (log, analyzer) pairs.
MessageSelection messageSelection(const std::vector<std::string>& selectedLogs,
                                  const std::vector<std::pair<std::string, std::string>>& selectedAnalyzers);
