/*
 * Checks the text side of counter paths: splitting a path into its parts and building it back,
 * matching wildcards, comparing names, and turning raw names into instance names. The larger sets
 * of inputs sit in tables, one row per input with its expected result. The tests share no state,
 * but the rules they pin down depend on each other: '#n' carries the index in a path, so
 * sanitising takes '#' out of raw names, and numbering then puts it back on repeats.
 */
#include "platform/perf_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CounterPath;

// One path and the parts it must split into. An empty machine or parent means the text has none,
// and index 0 means that no '#n' was written.
struct ParseCase {
  const char* text;
  const char* machine;
  const char* object;
  bool hasInstance;
  const char* parent;
  const char* instance;
  unsigned index;
  const char* counter;
};

// In "(app/0#1)" the slash ends the parent and '#' ends the instance name, which gives "app", "0"
// and 1. The slash in "Context Switches/sec" stands in the counter part and splits nothing.
const ParseCase kParseCases[] = {
    {"\\\\HOST\\Processor(_Total)\\% Processor Time", "HOST", "Processor", true, "", "_Total", 0, "% Processor Time"},
    {"\\Memory\\Available Bytes", "", "Memory", false, "", "", 0, "Available Bytes"},
    {"\\System\\Context Switches/sec", "", "System", false, "", "", 0, "Context Switches/sec"},
    {"\\Process(bash#2)\\ID Process", "", "Process", true, "", "bash", 2, "ID Process"},
    {"\\\\.\\Thread(app/0#1)\\% Processor Time", ".", "Thread", true, "app", "0", 1, "% Processor Time"},
    {"\\*(*/*)\\*", "", "*", true, "*", "*", 0, "*"},
    {"\\Network Interface(eth0)\\Bytes Total/sec", "", "Network Interface", true, "", "eth0", 0, "Bytes Total/sec"},
};

// Texts that are not counter paths.
const char* const kNotPaths[] = {
    "",
    "Memory\\Available Bytes",          // no leading backslash
    "\\Memory",                         // no counter part
    "\\Memory\\",                       // empty counter
    "\\\\\\Memory\\Available Bytes",    // empty machine
    "\\\\HOST",                         // machine only
    "\\Processor()\\% Processor Time",  // empty instance
    "\\(x)\\c",                         // empty object
    "\\Processor(0\\% Processor Time",  // unclosed parenthesis
    "\\Processor0)\\% Processor Time",
    "\\Processor(a(b))\\c",
    "\\Process(bash#)\\c",  // index without digits
    "\\Process(bash#x1)\\c",
    "\\Thread(/0)\\c",  // empty parent
    "\\Thread(a/b/c)\\c",
    "\\A\\B\\C",  // a backslash inside the object part
};

TEST(CounterPath, ParsesPartsAndBuildsThemBack) {
  for (const ParseCase& c : kParseCases) {
    CounterPath path;
    ASSERT_TRUE(platform::parseCounterPath(c.text, &path)) << c.text;
    EXPECT_EQ(path.machine, c.machine) << c.text;
    EXPECT_EQ(path.object, c.object) << c.text;
    EXPECT_EQ(path.hasInstance, c.hasInstance) << c.text;
    EXPECT_EQ(path.parent, c.parent) << c.text;
    EXPECT_EQ(path.instance, c.instance) << c.text;
    EXPECT_EQ(path.index, c.index) << c.text;
    EXPECT_EQ(path.counter, c.counter) << c.text;
    // Comparing with the whole source text catches a part that is lost or misplaced on the way
    // back. This works because no row spells out "#0", which would not be written again.
    EXPECT_EQ(platform::makeCounterPath(path), c.text);
  }
  for (const char* text : kNotPaths) {
    CounterPath path;
    // A marker that shows a failed parse leaves the caller's object name alone instead of half
    // filling the path.
    path.object = "untouched";
    EXPECT_FALSE(platform::parseCounterPath(text, &path)) << text;
    EXPECT_EQ(path.object, "untouched") << text;
  }
}

// "bash#0" and "bash" name the same instance, and building picks the short form. That is also the
// form numbering leaves on the first of several equal names.
TEST(CounterPath, IndexZeroIsNotWritten) {
  CounterPath path;
  ASSERT_TRUE(platform::parseCounterPath("\\Process(bash#0)\\ID Process", &path));
  EXPECT_EQ(platform::makeCounterPath(path), "\\Process(bash)\\ID Process");
}

// A pattern has to cover the whole text, so "bash" does not match "bash#1". A star may stand for
// nothing: in "*o*o*" against "Processor" the two letters are found at offsets 2 and 7, and the
// last star takes the final "r".
TEST(CounterPath, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool ignoreCase;
    bool match;
  };
  const Case cases[] = {
      {"*", "", false, true},
      {"*", "anything", false, true},
      {"Proc*", "Processor", false, true},
      {"Proc*", "Process", false, true},
      {"*Time", "% Processor Time", false, true},
      {"% * Time", "% Processor Time", false, true},
      {"*o*o*", "Processor", false, true},
      {"Processor", "processor", false, false},
      {"Processor", "processor", true, true},
      {"P*r", "Processor", false, true},
      {"P*x", "Processor", false, false},
      {"bash", "bash#1", false, false},
      {"bash*", "bash#1", false, true},
      {"", "", false, true},
      {"", "x", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::wildcardMatch(c.pattern, c.text, c.ignoreCase), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(CounterPath, NamesCompareIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(platform::equalIgnoringAsciiCase("% Processor Time", "% PROCESSOR time"));
  EXPECT_TRUE(platform::equalIgnoringAsciiCase("", ""));
  EXPECT_FALSE(platform::equalIgnoringAsciiCase("Memory", "Memor"));
  EXPECT_FALSE(platform::equalIgnoringAsciiCase("Memory", "Memorz"));
  EXPECT_FALSE(platform::equalIgnoringAsciiCase("[", "{"));  // letters only: '[' + 32 is '{'
}

// One '_' replaces one character, so the colon and backslash of "C:\x" become two, while spaces
// stay. An empty name also becomes "_", because the parser rejects empty parentheses. The last row
// passes its length, as a plain literal would end at the zero byte.
TEST(InstanceNames, SanitisingTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"eth0", "eth0"},
      {"/", "_"},
      {"/home/user data", "_home_user data"},
      {"a(b) c", "a_b_ c"},
      {"web:1/x", "web_1_x"},
      {"C:\\x;y", "C__x_y"},
      {"two\nlines\r", "two_lines_"},
      {"tab\there", "tab_here"},
      {"kworker/0:1H", "kworker_0_1H"},
      {"cut#3", "cut_3"},  // would read back as index 3
      {"*", "_"},          // would read back as a wildcard
      {"", "_"},
      {std::string("nul\0x", 5), "nul_x"},
  };
  for (const auto& [raw, safe] : cases) EXPECT_EQ(platform::sanitizeInstanceName(raw), safe) << raw;
}

// The first of several equal names stays bare and the second gets "#1", so a number counts the
// earlier ones. "_Total" is numbered like other names.
TEST(InstanceNames, RepeatsAreNumberedInOrder) {
  std::vector<std::string> names = {"_Total", "bash", "sshd", "bash", "bash", "sshd", "_Total"};
  platform::numberRepeatedInstances(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"_Total", "bash", "sshd", "bash#1", "bash#2", "sshd#1", "_Total#1"}));
}

}  // namespace
