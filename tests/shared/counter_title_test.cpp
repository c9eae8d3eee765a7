#include "shared/counter_title.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* path;
  bool ok;
  const char* object;
  const char* counter;
};

const SplitCase kSplits[] = {
    {"\\\\HOST\\Processor(_Total)\\% Processor Time", true, "Processor(_Total)", "% Processor Time"},
    {"\\Memory\\Available Bytes", true, "Memory", "Available Bytes"},
    {"\\Process(kestrun#1)\\Working Set", true, "Process(kestrun#1)", "Working Set"},
    {"\\Network Interface(eth0)\\Bytes Total/sec", true, "Network Interface(eth0)", "Bytes Total/sec"},
    // The machine name closes at the first backslash from position 2, so deeper levels stay in the object.
    {"\\\\HOST\\A\\B\\C", true, "A\\B", "C"},
    // Without a doubled backslash the object starts right after the first character.
    {"\\A\\B\\C", true, "A\\B", "C"},
    // A doubled backslash later in the path still makes the first backslash from position 2 the machine's end.
    {"\\Obj\\\\x\\Ctr", true, "\\x", "Ctr"},
    {"", false, "", ""},
    {"Memory\\Available Bytes", false, "", ""},
    {"\\Memory", false, "", ""},
    {"\\Memory\\", false, "", ""},
    {"\\\\HOST", false, "", ""},
    {"\\\\HOST\\Counter", false, "", ""},
    {"\\", false, "", ""},
};

TEST(CounterTitle, SplitsPathsIntoObjectAndCounter) {
  for (const auto& c : kSplits) {
    CounterPathParts parts{"untouched", "untouched"};
    EXPECT_EQ(splitCounterPath(c.path, &parts), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(parts.object, c.object) << c.path;
      EXPECT_EQ(parts.counter, c.counter) << c.path;
    } else {
      EXPECT_EQ(parts.object, "untouched") << c.path;
    }
  }
}

TEST(CounterTitle, TitleJoinsObjectAndCounter) {
  EXPECT_EQ(counterTitleOfPath("\\Memory\\Available Bytes"), "Memory::Available Bytes");
  EXPECT_EQ(counterTitleOfPath("\\\\HOST\\Processor(_Total)\\% Processor Time"), "Processor(_Total)::% Processor Time");
  EXPECT_EQ(counterTitleOfPath("no backslash"), "");
  EXPECT_EQ(counterTitle("time", "Time"), kTimeColumnTitle);
}

}  // namespace
