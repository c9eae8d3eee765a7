/*
 * Checks which logs and analyzer titles the message view is given for a tree selection, with a
 * table of selections and expected results.
 */
#include "Tevrana/tree/message_commands.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Texts = std::vector<std::string>;

// Three analyzers from CPU, Disk and CPU give each log once but keep all three titles; equal
// titles under different logs are not merged.
TEST(MessageCommandsPort, SelectionDecidesTheLogsAndAnalyzersShown) {
  const struct {
    const char* what;
    Texts logs;
    Pairs analyzers;
    MessageSelection shown;
  } cases[] = {
      {"nothing selected", {}, {}, {}},
      {"logs win over analyzers", {"Memory", "Disk"}, {{"CPU", "a"}}, {{"Memory", "Disk"}, {}}},
      {"three analyzers of two logs",
       {},
       {{"CPU", "a"}, {"Disk", "b"}, {"CPU", "c"}},
       {{"CPU", "Disk"}, {"a", "b", "c"}}},
      {"same analyzer title under two logs", {}, {{"CPU", "a"}, {"Disk", "a"}}, {{"CPU", "Disk"}, {"a", "a"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(messageSelection(c.logs, c.analyzers), c.shown) << c.what;
}

}  // namespace
