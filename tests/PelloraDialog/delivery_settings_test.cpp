/*
 * Checks how DeliverySettings turns the text typed for a delivery system into either an error
 * naming the offending box or changed values in the profile. The fixture builds one profile
 * holding a mail, a net send and a program delivery; each test wraps one of them in a
 * DeliverySettings, overwrites some of its strings and calls validate or apply with the manager.
 * The validation tests never apply, so the stored systems keep their fixture values there, while
 * the last test applies several times to one object and depends on that order.
 */
#include "PelloraDialog/delivery_settings.h"

#include <gtest/gtest.h>

#include "Pellora/pellora_test_support.h"
#include "Pellora/profile_manager.h"

namespace {

using pellora_test::TempMachine;

class DeliverySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(manager.addProfile("main"), 0);
    profile = manager.findProfile("main");
    auto mailSystem = std::make_unique<MailDeliverySystem>();
    mailSystem->name = "mail";
    mailSystem->mailTo = "admin@example.org";
    auto netSystem = std::make_unique<NetSendDeliverySystem>();
    netSystem->name = "desk";
    auto shellSystem = std::make_unique<ShellDeliverySystem>();
    shellSystem->name = "script";
    // Taken before the moves below, which leave the three unique_ptrs null; the profile owns the
    // systems, so these pointers last only while their entries stay in deliverySystems.
    mail = mailSystem.get();
    netSend = netSystem.get();
    shell = shellSystem.get();
    profile->deliverySystems.push_back(std::move(mailSystem));
    profile->deliverySystems.push_back(std::move(netSystem));
    profile->deliverySystems.push_back(std::move(shellSystem));
  }
  TempMachine machine;
  ProfileManager manager;
  NotificationProfile* profile = nullptr;
  DeliverySystem* mail = nullptr;
  DeliverySystem* netSend = nullptr;
  DeliverySystem* shell = nullptr;
};

struct DeliveryCase {
  int system;  // 0 mail, 1 net send, 2 program
  std::string name;
  std::string wait;
  std::string length;
  std::string text;  // the first text box
  // nullptr means the input must be accepted, and field is then ignored.
  const char* message;
  int field;
};

TEST_F(DeliverySettingsTest, ValidationTable) {
  const char* waitInvalid = "Invalid value in \"Notification time span\" box.";
  const char* lengthInvalid = "Invalid value in \"Maximaze message lenght\" box.";
  // Limits are tried on both sides: a mail length of 9999 passes and 10000 fails, while net send
  // takes 1024 and refuses 2000. A system may keep its own name, but "desk" on the mail system
  // collides with the net send one. For the wait box, "abc" and the six-digit "123456" count as
  // invalid values, "12a" as an unacceptable character and "10000" as too large.
  const DeliveryCase cases[] = {
      {0, "mail", "0", "1000", "admin@example.org", nullptr, 0},
      {0, "mail 2", "9999", "9999", std::string(300, 'a') + "@example.org", nullptr, 0},
      {1, "desk", "0", "1024", "", nullptr, 0},
      {0, "", "0", "1000", "", kNameCharactersMessage, 6201},
      {0, "m@il", "0", "1000", "", kNameCharactersMessage, 6201},
      {0, "desk", "0", "1000", "", kSameNameMessage, 6201},
      {0, "mail", "", "1000", "", waitInvalid, 6211},
      {0, "mail", "abc", "1000", "", waitInvalid, 6211},
      {0, "mail", "123456", "1000", "", waitInvalid, 6211},
      {0, "mail", "12a", "1000", "", kUnacceptableCharacterMessage, 6211},
      {0, "mail", "10000", "1000", "", "\"Notification time span\" mustn't exceed 9999 sec.", 6211},
      {0, "mail", "0", "", "", lengthInvalid, 6221},
      {0, "mail", "0", "-1", "", kUnacceptableCharacterMessage, 6221},
      {0, "mail", "0", "10000", "", "\"Maximaze message lenght\" mustn't exceed 9999 symbols.", 6221},
      {1, "desk", "0", "2000", "", "\"Maximaze message lenght\" mustn't exceed 1024\n for Program notification.", 6221},
      {2, "script", "0", "1025", "", "\"Maximaze message lenght\" mustn't exceed 1024\n for Program notification.",
       6221},
      {0, "mail", "0", "1000", "admin@example.org\r\nRCPT TO: other", kUnacceptableCharacterMessage, 6203},
      {1, "desk", "0", "1000", "host\n", kUnacceptableCharacterMessage, 6203},
      {2, "script", "0", "1000", "/bin/run\x01", kUnacceptableCharacterMessage, 6203},
  };
  // Indexed by DeliveryCase::system, so the order must match the numbers given there.
  DeliverySystem* systems[] = {mail, netSend, shell};
  for (const auto& c : cases) {
    DeliverySettings settings(profile, systems[c.system]);
    settings.name = c.name;
    settings.minWait = c.wait;
    settings.maxLength = c.length;
    settings.texts[0] = c.text;
    const auto error = settings.validate(manager);
    const std::string label = c.name + "|" + c.wait + "|" + c.length + "|" + c.text;
    if (c.message == nullptr) {
      // The streamed part runs only when the check fails, so error is dereferenced only if it
      // holds something.
      EXPECT_FALSE(error) << label << ": " << error->message;
      continue;
    }
    // Must be an ASSERT: the next lines dereference error. A failure here ends the whole table,
    // not just this row.
    ASSERT_TRUE(error) << label;
    EXPECT_EQ(error->message, c.message) << label;
    EXPECT_EQ(error->field, c.field) << label;
  }
}

TEST_F(DeliverySettingsTest, MailServerBoxIsCheckedToo) {
  DeliverySettings settings(profile, mail);
  // Pins the box order, since index 2 below has to be the server box.
  ASSERT_EQ(settings.textLabels(), (std::vector<std::string>{"Mail to:", "From:", "Use mail server:"}));
  settings.texts[2] = "smtp.example.org\n";
  const auto error = settings.validate(manager);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->field, DeliverySettings::kTextBox + 2);
}

TEST_F(DeliverySettingsTest, ApplyWritesWholeTextsAndReportsTheRename) {
  DeliverySettings settings(profile, mail);
  EXPECT_EQ(settings.apply(manager), kApplyUnchanged);
  // 412 characters in all.
  const std::string longAddress = std::string(400, 'x') + "@example.org";
  settings.texts = {longAddress, "tevrana@example.org", "localhost"};
  settings.includeCounterNames = false;
  settings.maxLength = "500";
  EXPECT_EQ(settings.apply(manager), kApplyChanged);
  const auto& stored = static_cast<MailDeliverySystem&>(*mail);
  EXPECT_EQ(stored.mailTo, longAddress);  // not cut at 127 characters
  EXPECT_EQ(stored.mailServer, "localhost");
  EXPECT_FALSE(stored.includeCounterNames);
  EXPECT_EQ(stored.maxMessageLength, 500);

  settings.name = "admin mail";
  EXPECT_EQ(settings.apply(manager), kApplyRenamed);
  EXPECT_EQ(mail->name, "admin mail");
  EXPECT_FALSE(settings.differsFromSystem());

  // The mail system is the first entry, so this destroys it: mail and stored dangle from here on
  // and must not be read.
  profile->deliverySystems.erase(profile->deliverySystems.begin());
  InputError error;
  EXPECT_EQ(settings.apply(manager, &error), kApplyInvalid);
  EXPECT_EQ(error.message, kProfileDeletedMessage);
}

}  // namespace
