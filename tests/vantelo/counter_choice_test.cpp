// The chosen counters: the browser's selection turned into paths over the fixture counter tree, what its "Add"
// takes, "Add all sys. counters" and removal by the list's texts.
#include "vantelo/counter_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/test_support.h"
#include "vantelo/counter_browser_model.h"
#include "vantelo/vantelo_model.h"
#include "vantelo/vantelo_test_support.h"

namespace {

using Paths = std::vector<std::string>;
using Indices = std::vector<std::size_t>;

// A name that is not in the list gives list.size(), one past the last index, which is why the
// tests compare the result with the size before they use it as an index.
std::size_t indexOf(const Paths& list, const std::string& name) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), name) - list.begin());
}

// Indices passed to selectedPaths refer to the lists of the object selected at that moment, so
// every new selectObject call makes earlier indices meaningless and they are looked up again.
TEST(CounterBrowser, SelectionGivesPaths) {
  CounterBrowserModel browser(vantelo_testing::fixtureRoots());
  const Paths& objects = browser.objects();
  ASSERT_NE(indexOf(objects, "Process"), objects.size()) << "the per-process object can be browsed";

  ASSERT_TRUE(browser.selectObject(indexOf(objects, "Processor")));
  EXPECT_TRUE(browser.multiInstance());
  ASSERT_EQ(browser.instances(), (Paths{"_Total", "0", "1"}));
  const std::size_t time = indexOf(browser.counters(), "% Processor Time");
  const std::size_t idle = indexOf(browser.counters(), "% Idle Time");
  ASSERT_LT(time, browser.counters().size());
  ASSERT_LT(idle, browser.counters().size());
  // Which of the two counters is listed first is not assumed. Sorting their indices lets the
  // expected paths below be written in list order either way.
  const std::size_t first = std::min(time, idle), second = std::max(time, idle);
  const std::string firstName = browser.counters()[first], secondName = browser.counters()[second];

  struct Case {
    const char* what;
    Indices counters, instances;
    bool all;
    Paths paths;
  };
  // Instance indices follow the list {"_Total", "0", "1"}: index 1 is instance "0", hence
  // Processor(0), and {2, 0} comes out as _Total and then 1. With the flag for all instances set,
  // the index given beside it is ignored. An empty choice on either side gives no path.
  const Case cases[] = {
      {"one counter, one instance", {time}, {1}, false, {"\\Processor(0)\\% Processor Time"}},
      {"instances, then counters, in list order whatever the order of choosing",
       {second, first},
       {2, 0},
       false,
       {"\\Processor(_Total)\\" + firstName, "\\Processor(_Total)\\" + secondName, "\\Processor(1)\\" + firstName,
        "\\Processor(1)\\" + secondName}},
      {"all instances is the wildcard instance", {time}, {1}, true, {"\\Processor(*)\\% Processor Time"}},
      {"no instance chosen", {time}, {}, false, {}},
      {"no counter chosen", {}, {0}, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser.selectedPaths(c.counters, c.instances, c.all), c.paths) << c.what;
  }
  EXPECT_NE(browser.explanation(time), "");
  EXPECT_NE(browser.explanation(time), browser.explanation(idle));
  EXPECT_NE(browser.explanation(browser.counters().size()), "") << "the object's own";

  // An object without instances has no parentheses in its path, and the empty instance choice that
  // gave nothing for Processor gives a path here.
  ASSERT_TRUE(browser.selectObject(indexOf(objects, "Memory")));
  EXPECT_FALSE(browser.multiInstance());
  EXPECT_TRUE(browser.instances().empty());
  EXPECT_EQ(browser.selectedPaths({indexOf(browser.counters(), "Available Bytes")}, {}, false),
            (Paths{"\\Memory\\Available Bytes"}));
  // The index one past the end is refused, and the refusal leaves the earlier selection in place.
  EXPECT_FALSE(browser.selectObject(objects.size()));
  EXPECT_EQ(browser.object(), "Memory");
}

TEST(CounterBrowser, InstancesThatCannotBeReadAreSaid) {
  testing_support::TempDir empty;
  // Neither directory is created, so reading instances has to fail. The object can still be
  // selected: the failure shows as an empty list with a problem text, not as a refused selection.
  CounterBrowserModel browser({empty.path() / "proc", empty.path() / "sys"});
  ASSERT_TRUE(browser.selectObject(indexOf(browser.objects(), "Processor")));
  EXPECT_TRUE(browser.instances().empty());
  EXPECT_NE(browser.instancesProblem(), "");
}

TEST(CounterChoice, BrowsedPathsStopAtOneChosenEarlier) {
  VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(), nullptr, nullptr});
  EXPECT_TRUE(model.addBrowsedCounters({"\\A\\x", "\\B\\y"}).empty());
  // The duplicate sits in the middle on purpose. \C\z before it is taken, \A\x stops the run, and
  // \D\w after it is never added, so the call is neither all-or-nothing nor a skip over
  // duplicates.
  const std::vector<Notice> notices = model.addBrowsedCounters({"\\C\\z", "\\A\\x", "\\D\\w"});
  EXPECT_EQ(
      notices,
      (std::vector<Notice>{{"Some of selected counters has been added earlier", "vantelo", NoticeIcon::Information}}));
  EXPECT_EQ(model.counters().counterPaths(), (Paths{"\\A\\x", "\\B\\y", "\\C\\z"}));
}

TEST(CounterChoice, RemovingEntriesOfTheSortedListRemovesExactlyThosePaths) {
  CounterChoice choice;
  choice.append({"\\Zeta\\a", "\\Alpha\\b", "\\Mid\\c", "\\Beta\\d"});
  EXPECT_EQ(choice.sortedPaths(), (Paths{"\\Alpha\\b", "\\Beta\\d", "\\Mid\\c", "\\Zeta\\a"}));
  // The first and third rows of the list as shown.
  choice.remove({choice.sortedPaths()[0], choice.sortedPaths()[2]});
  // Removal goes by text, not by row: sorted rows 0 and 2 are \Alpha\b and \Mid\c, while rows 0
  // and 2 in the order of adding would be \Zeta\a and \Mid\c. What is left keeps the order of
  // adding.
  EXPECT_EQ(choice.counterPaths(), (Paths{"\\Zeta\\a", "\\Beta\\d"}));
}

TEST(CounterChoice, SystemCountersKeepTotalsAndDropChildInstances) {
  const Paths expanded = {"\\\\h\\Thread(_Total/_Total)\\Context Switches/sec", "\\\\h\\Thread(app/0)\\Priority",
                          "\\\\h\\Processor(0)\\% Processor Time", "\\\\h\\Memory\\Pages/sec",
                          "\\\\h\\Disk(a/b)\\TOTAL Bytes"};
  // Just Thread(app/0) goes: its instance has a parent and a child part, and no total is named in
  // its path. Disk(a/b) has both parts too but stays, with "TOTAL" in capitals and in the
  // counter's name. The slash in Pages/sec does not count as a child instance.
  EXPECT_EQ(filterSystemCounters(expanded),
            (Paths{"\\\\h\\Thread(_Total/_Total)\\Context Switches/sec", "\\\\h\\Processor(0)\\% Processor Time",
                   "\\\\h\\Memory\\Pages/sec", "\\\\h\\Disk(a/b)\\TOTAL Bytes"}));
  EXPECT_EQ(systemCountersPattern("box"), "\\\\box\\*(*/*)\\*");
}

TEST(CounterChoice, AddAllTakesEveryCounterButTheProcesses) {
  VanteloDialogModel model({"/tool", vantelo_testing::fixtureRoots(),
                            [](std::string* name) {
                              *name = "localhost";
                              return true;
                            },
                            nullptr});
  EXPECT_TRUE(model.addAllCounters().empty());
  const Paths& paths = model.counters().counterPaths();
  ASSERT_FALSE(paths.empty());
  for (const auto& path : paths) {
    EXPECT_EQ(path.rfind("\\\\localhost\\", 0), 0u) << path;
    // The opening parenthesis is part of the search text, because "\Process" alone would also
    // match the \Processor paths that are expected below.
    EXPECT_EQ(path.find("\\Process("), std::string::npos) << path;
  }
  for (const char* expected :
       {"\\\\localhost\\Processor(_Total)\\% Processor Time", "\\\\localhost\\Processor(1)\\% Processor Time",
        "\\\\localhost\\Memory\\Available Bytes"}) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
  }
  const std::size_t count = paths.size();
  EXPECT_EQ(model.addAllCounters(), (std::vector<Notice>{{"Delete all counters first.", "Error", NoticeIcon::None}}));
  EXPECT_EQ(model.counters().counterPaths().size(), count);

  VanteloDialogModel nameless({"/tool", vantelo_testing::fixtureRoots(), [](std::string*) { return false; }, nullptr});
  EXPECT_EQ(nameless.addAllCounters(),
            (std::vector<Notice>{
                {"Couldn't retrieve machine name, try to add counters manually.", "Error", NoticeIcon::None}}));
  EXPECT_TRUE(nameless.counters().empty());
}

}  // namespace
