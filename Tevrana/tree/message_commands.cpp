#include "Tevrana/tree/message_commands.h"

#include <algorithm>

MessageSelection messageSelection(const std::vector<std::string>& selectedLogs,
                                  const std::vector<std::pair<std::string, std::string>>& selectedAnalyzers) {
  MessageSelection selection;
  if (!selectedLogs.empty()) {
    selection.logs = selectedLogs;
    return selection;
  }
  for (const auto& [log, analyzer] : selectedAnalyzers) {
    if (std::find(selection.logs.begin(), selection.logs.end(), log) == selection.logs.end()) {
      selection.logs.push_back(log);
    }
    selection.analyzers.push_back(analyzer);
  }
  return selection;
}
