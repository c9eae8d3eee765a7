#include "PelloraDialog/profile_settings.h"

#include <gtest/gtest.h>

#include "Pellora/pellora_test_support.h"
#include "Pellora/profile_manager.h"

namespace {

using pellora_test::TempMachine;

class ProfileSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second profile is there to collide with: renaming alpha to "beta" must be refused.
    ASSERT_EQ(manager.addProfile("alpha"), 0);
    ASSERT_EQ(manager.addProfile("beta"), 0);
    alpha = manager.findProfile("alpha");
    alpha->alertThreshold = 3;
    alpha->timeSpanSec = 60;
    alpha->minWaitSec = 10;
  }
  TempMachine machine;
  ProfileManager manager;
  NotificationProfile* alpha = nullptr;
};

struct BoxCase {
  const char* name;
  const char* threshold;
  const char* span;
  const char* wait;
  const char* message;  // nullptr: accepted
  // Number of the box at fault, as InputError reports it; not looked at in accepted rows.
  int field;
};

TEST_F(ProfileSettingsTest, ValidationTable) {
  const BoxCase cases[] = {
      {"alpha", "3", "60", "10", nullptr, 0},
      {"alpha 2", "99999", "0", "0", nullptr, 0},
      {"al_pha", "3", "60", "10", kNameCharactersMessage, 6101},
      {"  ", "3", "60", "10", kNameCharactersMessage, 6101},
      {"default:", "3", "60", "10", kNameCharactersMessage, 6101},
      {"_default_", "3", "60", "10", kNameCharactersMessage, 6101},
      {"beta", "3", "60", "10", kSameNameMessage, 6101},
      {"alpha", "", "60", "10", "Invalid value in \"Alert threshold\" box.", 6111},
      {"alpha", "123456", "60", "10", "Invalid value in \"Alert threshold\" box.", 6111},
      {"alpha", "1a", "60", "10", kUnacceptableCharacterMessage, 6111},
      {"alpha", " 1", "60", "10", kUnacceptableCharacterMessage, 6111},
      {"alpha", "-1", "60", "10", kUnacceptableCharacterMessage, 6111},
      {"alpha", "3", "", "10", "Invalid value in \"Time span\" box.", 6121},
      {"alpha", "3", "1e3", "10", kUnacceptableCharacterMessage, 6121},
      {"alpha", "3", "60", "", "Invalid value in \"Time span\" box.", 6131},
      {"alpha", "3", "60", "1000000", "Invalid value in \"Time span\" box.", 6131},
      {"alpha", "3", "60", "x", kUnacceptableCharacterMessage, 6131},
  };
  for (const auto& c : cases) {
    ProfileSettings settings(alpha);
    settings.name = c.name;
    settings.alertThreshold = c.threshold;
    settings.timeSpan = c.span;
    settings.minWait = c.wait;
    const auto error = settings.validate(manager);
    if (c.message == nullptr) {
      EXPECT_FALSE(error) << c.name << "|" << c.threshold << "|" << c.span << "|" << c.wait << ": " << error->message;
      continue;
    }
    ASSERT_TRUE(error) << c.name << "|" << c.threshold << "|" << c.span << "|" << c.wait;
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->field, c.field) << c.message;
  }
}

TEST_F(ProfileSettingsTest, ApplyReportsWhatChangedAndNeverHalfApplies) {
  ProfileSettings settings(alpha);
  EXPECT_EQ(settings.apply(manager), kApplyUnchanged);

  settings.minWait = "20";
  EXPECT_EQ(settings.apply(manager), kApplyChanged);
  EXPECT_EQ(alpha->minWaitSec, 20);

  settings.name = "gamma";
  settings.alertThreshold = "5";
  EXPECT_EQ(settings.apply(manager), kApplyRenamed);
  EXPECT_EQ(alpha->name, "gamma");
  EXPECT_EQ(alpha->alertThreshold, 5);

  // A box left empty after a rename and a new threshold: nothing of it reaches the profile.
  settings.name = "delta";
  settings.alertThreshold = "7";
  settings.minWait = "";
  InputError error;
  EXPECT_EQ(settings.apply(manager, &error), kApplyInvalid);
  EXPECT_EQ(error.field, ProfileSettings::kMinWaitBox);
  EXPECT_EQ(alpha->name, "gamma");
  EXPECT_EQ(alpha->alertThreshold, 5);
}

TEST_F(ProfileSettingsTest, PanelFollowsItsProfileNotItsOldName) {
  ProfileSettings settings(alpha);
  alpha->name = "renamed";  // as "Save all" applies a rename and keeps the panel open
  // Takes over the new name. With "alpha" still in the name box, the apply below would count as a
  // rename back.
  settings.load();
  settings.timeSpan = "30";
  EXPECT_EQ(settings.apply(manager), kApplyChanged);
  EXPECT_EQ(manager.findProfile("renamed")->timeSpanSec, 30);

  ASSERT_EQ(manager.deleteProfile("renamed"), 0);
  InputError error;
  // The settings are built while beta exists and outlive it, so apply must learn from the manager
  // that the profile is gone and refuse.
  ProfileSettings orphan(manager.findProfile("beta"));
  ASSERT_EQ(manager.deleteProfile("beta"), 0);
  EXPECT_EQ(orphan.apply(manager, &error), kApplyInvalid);
  EXPECT_EQ(error.message, kProfileDeletedMessage);
}

// An empty or zero time span forces the threshold to "0", and the result is true only if the text
// had to change. With a span of 15 the threshold of 4 stays.
TEST_F(ProfileSettingsTest, ThresholdFollowsAZeroTimeSpan) {
  ProfileSettings settings(alpha);
  settings.timeSpan = "0";
  EXPECT_TRUE(settings.followTimeSpan());
  EXPECT_EQ(settings.alertThreshold, "0");
  EXPECT_FALSE(settings.followTimeSpan());  // already "0": setting it again would repeat
  settings.alertThreshold = "4";
  settings.timeSpan = "";
  EXPECT_TRUE(settings.followTimeSpan());
  EXPECT_EQ(settings.alertThreshold, "0");
  settings.alertThreshold = "4";
  settings.timeSpan = "15";
  EXPECT_FALSE(settings.followTimeSpan());
  EXPECT_EQ(settings.alertThreshold, "4");
}

}  // namespace
