/*
 * Pins the exact text composed for a group of alerts: wording per flag set, the rounded mean
 * level, the sort order and the cut at a maximum length. Each test builds alerts with makeAlert;
 * most pass them through compose, which packs the flags into a ShellDeliverySystem and supplies
 * title as the lookup for counter names. The expected strings are compared byte for byte, so a
 * change in punctuation or line ends shows up here.
 */
#include "Pellora/notification_text.h"

#include <gtest/gtest.h>

#include <map>

#include "Pellora/delivery_system.h"
#include "pellora_test_support.h"

namespace {

using pellora_test::makeAlert;

const std::map<std::uint64_t, std::string> kTitles = {
    {1, "Memory::Available Bytes"}, {2, "Processor(_Total)::% Processor Time"}, {3, "PhysicalDisk(0)::Disk Reads/sec"}};

std::string title(std::uint64_t id) {
  const auto it = kTitles.find(id);
  return it == kTitles.end() ? std::string() : it->second;
}

// Bits 1, 2, 4 and 8 of flags switch on comments, analyzer titles, descriptions and counter names.
// The list holds pointers into alerts, so the vector must outlive the call.
std::string compose(const std::vector<AlertMessage>& alerts, int flags, std::int32_t maxLength = 1000) {
  ShellDeliverySystem system;
  system.includeComments = flags & 1;
  system.includeAnalyzerTitles = flags & 2;
  system.includeAlertDescription = flags & 4;
  system.includeCounterNames = flags & 8;
  system.maxMessageLength = maxLength;
  std::vector<const AlertMessage*> list;
  for (const auto& alert : alerts) list.push_back(&alert);
  return composeNotificationText(list, system, title);
}

// Two alerts of analyzer "a" on logs "y" (with a rule) and "x" (without), given in that order, so the sort shows.
std::vector<AlertMessage> twoAlerts() {
  return {makeAlert(50, "y", "a", "Memory low", {AlertCounterSet{{1, 2}, {3}}}), makeAlert(40, "x", "a", "Quiet")};
}

TEST(NotificationText, GoldenTextPerFlagSet) {
  struct Case {
    int flags;  // 1 comments, 2 analyzer titles, 4 descriptions, 8 counter names
    const char* text;
  };
  // The mean of levels 50 and 40 gives 45 in each case. Without bit 1 the text is terse; with it
  // the same facts get labels. "Quiet" precedes "Memory low" although it was given second, because
  // key "ax" sorts before "ay".
  const Case cases[] = {
      {0, "45\n"},
      {1, "Warning Level: 45\n"},
      {2, "45\na, x\ny\n"},
      {1 | 2, "Warning Level: 45\nDetails:\nAnalyzer: a, Log: x\nLog: y\n"},
      {2 | 4, "45\na, x\nQuiet, warning level: 40.\ny:\n- Memory low, warning level: 50.\n"},
      {4, "45\nQuiet, warning level: 40.\nMemory low, warning level: 50.\n"},
      {8, "45\nMemory::Available Bytes, Processor(_Total)::% Processor Time -> PhysicalDisk(0)::Disk Reads/sec\n"},
      {1 | 8,
       "Warning Level: 45\nDetails:\nBase counters:\nMemory::Available Bytes, Processor(_Total)::% Processor "
       "Time\nResult counters:\nPhysicalDisk(0)::Disk Reads/sec\n"},
      {1 | 2 | 4 | 8,
       "Warning Level: 45\nDetails:\nAnalyzer: a, Log: x\nQuiet, warning level: 40.\nLog: y:\n- Memory low, warning "
       "level: 50.\nBase counters:\nMemory::Available Bytes, Processor(_Total)::% Processor Time\nResult "
       "counters:\nPhysicalDisk(0)::Disk Reads/sec\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose(twoAlerts(), c.flags), c.text) << "flags " << c.flags;
}

TEST(NotificationText, MeanLevelRoundsHalfUp) {
  const auto level = [](std::vector<std::uint8_t> levels) {
    std::vector<AlertMessage> alerts;
    for (auto l : levels) alerts.push_back(makeAlert(l, "x", "a", ""));
    return compose(alerts, 0);
  };
  // 85 / 2 = 42.5 goes up to 43, while 84 / 2 stays 42.
  EXPECT_EQ(level({40, 45}), "43\n");
  EXPECT_EQ(level({40, 44}), "42\n");
  // The sum, 764, does not fit the 8 bits of a level; 764 / 3 = 254.67 rounds to 255.
  EXPECT_EQ(level({255, 255, 254}), "255\n");
  EXPECT_EQ(level({1}), "1\n");
  EXPECT_EQ(compose({}, 15), "");
}

TEST(NotificationText, AnalyzerNamedOnceWhileItStaysAndUnknownTitlesAreEmpty) {
  const std::vector<AlertMessage> alerts = {makeAlert(10, "x", "a", ""), makeAlert(10, "y", "a", ""),
                                            makeAlert(10, "x", "b", "", {AlertCounterSet{{1, 99}, {98}}})};
  EXPECT_EQ(compose(alerts, 1 | 2), "Warning Level: 10\nDetails:\nAnalyzer: a, Log: x\nLog: y\nAnalyzer: b, Log: x\n");
  // Ids 99 and 98 are not in kTitles, so their places stay empty but the separators remain.
  EXPECT_EQ(compose(alerts, 8), "10\nMemory::Available Bytes,  -> \n");
}

TEST(NotificationText, CutToTheMaximumLength) {
  std::vector<AlertMessage> alerts;
  for (int i = 0; i < 60; ++i) alerts.push_back(makeAlert(20, "log", "analyzer", "a description of some length"));
  // Zero means no text at all, whereas -1 lifts the limit.
  EXPECT_EQ(compose(alerts, 15, 0), "");
  EXPECT_EQ(compose(alerts, 15, 1000).size(), 1000u);
  EXPECT_GT(compose(alerts, 15, -1).size(), 1000u);
  EXPECT_EQ(compose(alerts, 1, 8), "Warning ");
}

TEST(NotificationText, SortsByAnalyzerThenLogAsOneKey) {
  // The key is the analyzer title immediately followed by the log title: "ab"+"c" sorts before "a"+"bd".
  const AlertMessage first = makeAlert(1, "bd", "a", "");
  const AlertMessage second = makeAlert(1, "c", "ab", "");
  const AlertMessage third = makeAlert(1, "a", "", "");
  // The keys are "a", "abc" and "abd". Comparing analyzer titles on their own would put first
  // before second.
  const auto sorted = sortByAnalyzerAndLog({&first, &second, &third});
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0], &third);
  EXPECT_EQ(sorted[1], &second);
  EXPECT_EQ(sorted[2], &first);
}

}  // namespace
