/*
 * Drives FilterSettings, which holds the filter panel's choices as strings, and checks which
 * combinations are refused and how one choice changes the others. The type sets the methods on
 * offer and decides whether the pattern comes from the value box or the counter lists. Logs and
 * counters are looked up in the test's private registry, which SetUp fills first. Settings can
 * also be loaded from a MessageFilter and applied to one, which keeps its old level when the input
 * is refused.
 */
#include "PelloraDialog/filter_settings.h"

#include <gtest/gtest.h>

#include "dialog_test_support.h"

namespace {

using pellora_test::TempMachine;

class FilterSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ids count up within a log: Disk Reads/sec gets 100, % Idle Time 101, and the memory counter
    // 200. The last test relies on 101 having a title and 999 having none.
    dialog_test::storeLog("Disks", {"PhysicalDisk::Disk Reads/sec", "PhysicalDisk::% Idle Time"}, 100);
    dialog_test::storeLog("Memory", {"Memory::Available MBytes"}, 200);
  }
  TempMachine machine;
};

struct FilterCase {
  const char* type;
  const char* method;
  std::string value;  // the value box, or the counter box for the counter types
  const char* message;
  int field;
};

TEST_F(FilterSettingsTest, ValidationTable) {
  // The limits are tried from both sides: 255 characters pass and 256 do not, and levels 0 and 255
  // pass while -1 and 300 do not. A counter must also be stored, so Memory::Nothing is refused
  // although it is neither empty nor too long.
  const FilterCase cases[] = {
      {"Log title", "Contain substring", "Disk", nullptr, 0},
      {"Message desicription", "Equal (==)", std::string(255, 'd'), nullptr, 0},
      {"Warning level", "More (>)", "255", nullptr, 0},
      {"Warning level", "Less (<)", "0", nullptr, 0},
      {"Performance counter in base part", "Equal (==)", "Memory::Available MBytes", nullptr, 0},
      {"Log", "Equal (==)", "x", "Invalid filter type", 32835},
      {"Log title", "More (>)", "x", "Invalid match type", 32836},
      {"Performance counter in result part", "Contain substring", "x", "Invalid match type", 32836},
      {"Analyzer title", "Equal (==)", "", "You must input matching value.", 32839},
      {"Analyzer title", "Equal (==)", std::string(256, 'a'), "Matching value have to be less then 256 symbols.",
       32839},
      {"Log title", "Equal (==)", "two\nlines", kUnacceptableCharacterMessage, 32839},
      {"Warning level", "Equal (==)", "300", "Warning number must be less 256 and not less 0.", 32839},
      {"Warning level", "Equal (==)", "-1", "Warning number must be less 256 and not less 0.", 32839},
      {"Warning level", "Equal (==)", "ten", "Warning number must be less 256 and not less 0.", 32839},
      {"Performance counter in base part", "Equal (==)", "", "You must input counter name.", 32838},
      {"Performance counter in base part", "Equal (==)", std::string(256, 'c'),
       "Counter name have to be less then 256 symbols.", 32838},
      {"Performance counter in result part", "Equal (==)", "Memory::Nothing", "This counter doesn't exist.", 32838},
  };
  for (const auto& c : cases) {
    FilterSettings settings;
    // Written straight into the fields instead of through chooseType and chooseMethod, so that an
    // unknown type, or a method that its type does not offer, gets as far as validate.
    settings.type = c.type;
    settings.method = c.method;
    if (settings.showsCounterLists()) {
      settings.counterTitle = c.value;
    } else {
      settings.value = c.value;
    }
    const auto error = settings.validate();
    const std::string label = std::string(c.type) + "|" + c.method + "|" + c.value.substr(0, 30);
    if (c.message == nullptr) {
      EXPECT_FALSE(error) << label << ": " << error->message;
      continue;
    }
    ASSERT_TRUE(error) << label;
    EXPECT_EQ(error->message, c.message) << label;
    EXPECT_EQ(error->field, c.field) << label;
  }
}

TEST_F(FilterSettingsTest, TypesOfferTheirMethodsAndHelp) {
  FilterSettings settings;
  EXPECT_EQ(settings.method, "Contain substring");
  EXPECT_EQ(settings.helpText(), "Filter apply messages that contain this pattern in the log title as substring.");
  settings.value = "typed";
  // Choosing a type starts afresh: the method becomes the first of the new list, and the typed
  // value is dropped.
  settings.chooseType("Warning level");
  EXPECT_EQ(settings.methods, (std::vector<std::string>{"Equal (==)", "More (>)", "Less (<)"}));
  EXPECT_EQ(settings.method, "Equal (==)");
  EXPECT_EQ(settings.value, "");
  settings.chooseMethod("Less (<)");
  EXPECT_EQ(settings.helpText(), "Filter apply message if the message warning level less than the pattern.");
  settings.chooseType("Message desicription");
  settings.chooseMethod("Equal (==)");
  EXPECT_EQ(settings.helpText(), "Filter apply message if the message description equals to the pattern.");

  // A counter type: the lists show, and the counter list stays empty until a log is chosen.
  settings.chooseType("Performance counter in result part");
  EXPECT_TRUE(settings.showsCounterLists());
  EXPECT_EQ(settings.methods, (std::vector<std::string>{"Equal (==)"}));
  EXPECT_EQ(settings.logs, (std::vector<std::string>{"Disks", "Memory"}));
  EXPECT_TRUE(settings.counters.empty());
  // Index 1 is Memory in the list of logs checked above. Choosing a log replaces the counter list
  // rather than adding to it, and puts the first counter into the counter box.
  settings.chooseLog(1);
  settings.chooseLog(1);  // twice in a row: that log's counters once
  EXPECT_EQ(settings.counters, (std::vector<std::string>{"Memory::Available MBytes"}));
  EXPECT_EQ(settings.counterTitle, "Memory::Available MBytes");
}

TEST_F(FilterSettingsTest, LoadsAndAppliesAFilterKeepingItsSwitch) {
  MessageFilter counter(MessageFilter::kBaseCounter, MessageFilter::kEqual, std::uint64_t{101});
  FilterSettings fromCounter(counter);
  EXPECT_EQ(fromCounter.type, "Performance counter in base part");
  EXPECT_EQ(fromCounter.counterTitle, "PhysicalDisk::% Idle Time");
  EXPECT_FALSE(fromCounter.differsFrom(counter));
  MessageFilter unknown(MessageFilter::kBaseCounter, MessageFilter::kEqual, std::uint64_t{999});
  FilterSettings fromUnknown(unknown);
  EXPECT_EQ(fromUnknown.counterTitle, "");
  EXPECT_FALSE(fromUnknown.differsFrom(unknown));  // refused if applied, but not an edit

  MessageFilter target(MessageFilter::kLogTitle, MessageFilter::kContains, std::string("old"));
  target.switchOff();
  FilterSettings settings(target);
  EXPECT_EQ(settings.value, "old");
  // The type has to come first, as choosing it resets the method and empties the value; set before
  // it, the 200 would be lost.
  settings.chooseType("Warning level");
  settings.chooseMethod("More (>)");
  settings.value = "200";
  EXPECT_EQ(settings.apply(target), kApplyChanged);
  EXPECT_EQ(target.filterType(), MessageFilter::kWarningLevel);
  EXPECT_EQ(target.matchMethod(), MessageFilter::kMore);
  EXPECT_EQ(target.level(), 200);
  EXPECT_FALSE(target.active());
  EXPECT_EQ(settings.apply(target), kApplyUnchanged);

  // An empty value is no level, and the refused apply must leave the 200 written before in place.
  settings.value = "";
  EXPECT_EQ(settings.apply(target), kApplyInvalid);
  EXPECT_EQ(target.level(), 200);
}

}  // namespace
