#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Pellora/notification_profile.h"
#include "Pellora/notification_settings.h"
#include "Pellora/profile_manager.h"
#include "Pellora/profile_stream.h"
#include "pellora_test_support.h"
#include "platform/security.h"

namespace {

using pellora_test::readFile;
using pellora_test::TempMachine;
using pellora_test::writeFile;

// A profile with every kind of delivery system and a small tree.
std::unique_ptr<NotificationProfile> fullProfile(const std::string& name) {
  // The values are picked to be awkward in a text format: a negative time span, the largest 32-bit
  // wait, blanks around a pattern and before a name, and empty or "-" strings. Each must come out
  // as in kFullProfileFile.
  auto profile = std::make_unique<NotificationProfile>(name);
  profile->alertThreshold = 3;
  profile->timeSpanSec = -60;
  profile->minWaitSec = 2147483647;
  profile->rootGate.addChild(std::make_unique<MessageFilter>(4, 1, std::string(" disk ")));
  profile->rootGate.addChild(std::make_unique<MessageFilter>(3, 4, std::uint64_t{30}));
  profile->rootGate.switchOn();
  auto mail = std::make_unique<MailDeliverySystem>();
  mail->name = "mail to admin";
  mail->mailTo = "admin@example.org";
  mail->mailFrom = "tevrana@example.org";
  // An empty string is written as "-", so it shares its stored form with the destination below.
  mail->mailServer = "";
  mail->includeCounterNames = false;
  auto netSend = std::make_unique<NetSendDeliverySystem>();
  netSend->name = "desk";
  netSend->destination = "-";  // typed as a single "-": stored as "-", read back as empty
  netSend->maxMessageLength = -1;
  netSend->minWaitSec = 30;
  auto shell = std::make_unique<ShellDeliverySystem>();
  shell->name = "  script";
  shell->executablePath = "/usr/local/bin/notify me";
  shell->includeComments = false;
  profile->deliverySystems.push_back(std::move(mail));
  profile->deliverySystems.push_back(std::move(netSend));
  profile->deliverySystems.push_back(std::move(shell));
  return profile;
}

// After the heading come threshold, time span and minimum wait, then the gate: 1 for switched on
// and 2 for its children. The filters follow, then the number of delivery records. A record holds
// its tag, name, maximum length with minimum wait, four flags, and the lines of its own kind. The
// first flag is for comments, the last for counter names, hence "0 1 1 1" for the script and "1 1
// 1 0" for the mail.
const char kFullProfileFile[] =
    "Warning system config\n"
    "3 -60 2147483647\n"
    "1\n2\n"
    "2\n4 1\n1\n disk \n"
    "2\n3 4\n1\n30\n"
    "3\n"
    "MailDeliverySystem\nmail to admin\n1000 0\n1 1 1 0\nadmin@example.org\ntevrana@example.org\n-\n"
    "NetSendDeliverySystem\ndesk\n-1 30\n1 1 1 1\n-\n"
    "ShellDeliverySystem\n  script\n1000 0\n0 1 1 1\n/usr/local/bin/notify me\n";

TEST(NotificationProfile, NewProfileIsFiveLines) {
  TempMachine machine;
  NotificationProfile profile("fresh");
  ASSERT_EQ(profile.saveProfile(), 0);
  // The three zero lines are the gate switched off, no children and no delivery records.
  EXPECT_EQ(readFile(machine.profiles() / "fresh.cfg"), "Warning system config\n0 0 0\n0\n0\n0\n");
}

TEST(NotificationProfile, SavesAndLoadsEveryField) {
  TempMachine machine;
  ASSERT_EQ(fullProfile("full")->saveProfile(), 0);
  EXPECT_EQ(readFile(machine.profiles() / "full.cfg"), kFullProfileFile);
  // The file was replaced through a temporary file, and none is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine.profiles()), {}), 1);

  // Starts under another name to show that loading takes over the name it was asked for.
  NotificationProfile loaded("other");
  std::vector<std::unique_ptr<DeliverySender>> senders;
  ASSERT_EQ(loaded.loadProfile("full", &senders), 0);
  EXPECT_EQ(loaded.name, "full");
  EXPECT_EQ(loaded.alertThreshold, 3);
  EXPECT_EQ(loaded.timeSpanSec, -60);
  EXPECT_EQ(loaded.minWaitSec, 2147483647);
  EXPECT_TRUE(loaded.rootGate.active());
  ASSERT_EQ(loaded.deliverySystems.size(), 3u);
  // Senders come in the same order as the delivery systems, one for each, so an index means the
  // same record in both vectors.
  ASSERT_EQ(senders.size(), 3u);
  // The cast is unchecked; it relies on the records keeping the order in which fullProfile added
  // them.
  const auto& mail = static_cast<const MailDeliverySystem&>(*loaded.deliverySystems[0]);
  EXPECT_EQ(mail.mailServer, "");
  EXPECT_FALSE(mail.includeCounterNames);
  EXPECT_EQ(static_cast<const NetSendDeliverySystem&>(*loaded.deliverySystems[1]).destination, "");
  EXPECT_EQ(loaded.deliverySystems[2]->name, "  script");
  EXPECT_EQ(senders[0]->descriptionText(), "Send e-mail notification by SMTP");
  EXPECT_EQ(senders[1]->descriptionText(), "Send notification by net send command");
  EXPECT_EQ(senders[2]->descriptionText(), "Send notification by executing the command in the specified file");

  // Writing the loaded profile again must give the same bytes, even though the destination "-" has
  // meanwhile become an empty string: both are stored as "-".
  ProfileWriter again;
  ASSERT_EQ(loaded.write(again), 0);
  EXPECT_EQ(again.content(), kFullProfileFile);
}

TEST(NotificationProfile, ReadsLineEndsOfEitherKind) {
  TempMachine machine;
  std::string crlf;
  for (const char c : std::string(kFullProfileFile)) {
    if (c == '\n')
      crlf += "\r\n";
    else
      crlf += c;
  }
  // Two characters go, since the last line end is now "\r\n".
  crlf.pop_back();
  crlf.pop_back();  // and no line end after the last line
  writeFile(machine.profiles() / "windows.cfg", crlf);
  NotificationProfile profile("windows");
  ASSERT_EQ(profile.loadProfile("windows"), 0);
  ASSERT_EQ(profile.deliverySystems.size(), 3u);
  // The path is the last line, so this covers both a missing line end and a carriage return that
  // must not stick to the value.
  EXPECT_EQ(static_cast<const ShellDeliverySystem&>(*profile.deliverySystems[2]).executablePath,
            "/usr/local/bin/notify me");
  // Blanks around the pattern are part of it and survive the reading.
  EXPECT_EQ(static_cast<const MessageFilter*>(profile.rootGate.childAt(0))->pattern(), " disk ");
}

TEST(NotificationProfile, NumberLinesMayCarryTextAfterTheirNumbers) {
  TempMachine machine;
  std::string file = kFullProfileFile;
  // Replaces the first match only, so the patterns carry enough neighbouring text to hit the
  // intended line. A failed ASSERT_NE leaves just this lambda; the test goes on but is marked as
  // failed.
  const auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = file.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    file.replace(at, from.size(), to);
  };
  replace("3 -60 2147483647\n", "3 -60 2147483647 # note\n");
  replace("\n4 1\n", "\n4 1\tfilter on the log\n");
  replace("\n3\nMail", "\n3 deliveries\nMail");
  replace("-1 30\n", "-1 30 seconds\n");
  writeFile(machine.profiles() / "noted.cfg", file);
  NotificationProfile profile("noted");
  ASSERT_EQ(profile.loadProfile("noted"), 0);
  EXPECT_EQ(profile.alertThreshold, 3);
  EXPECT_EQ(profile.minWaitSec, 2147483647);
  EXPECT_EQ(profile.rootGate.childCount(), 2u);
  ASSERT_EQ(profile.deliverySystems.size(), 3u);
  EXPECT_EQ(profile.deliverySystems[1]->minWaitSec, 30);
}

TEST(NotificationProfile, RelativeRootCountsAsMissing) {
  TempMachine machine;
  ASSERT_EQ(fullProfile("full")->saveProfile(), 0);
  writeFile(machine.profiles() / "_default_.cfg", "all:\nfull\ndefault:\nfull\n");
  // From the base folder, "Tevrana" would reach the very same profiles.
  const auto working = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back below before the test ends.
  std::filesystem::current_path(machine.base());
  ASSERT_EQ(setStringOption("", "rootDirectory", "Tevrana"), 0);
  NotificationProfile profile("other");
  EXPECT_EQ(profile.loadProfile("full"), -1);
  EXPECT_EQ(profile.saveProfile(), -1);
  ProfileManager manager;
  EXPECT_EQ(manager.loadAllProfiles(), -1);
  // An empty path is the answer for a root that cannot be used.
  EXPECT_EQ(notificationRootDirectory(), std::filesystem::path());
  // An empty setting is treated like a relative one: loading fails.
  ASSERT_EQ(setStringOption("", "rootDirectory", ""), 0);
  EXPECT_EQ(profile.loadProfile("full"), -1);
  std::filesystem::current_path(working);
  EXPECT_FALSE(std::filesystem::exists(machine.profiles() / "other.cfg"));
}

TEST(NotificationProfile, MalformedFilesFailAndKeepWhatWasRead) {
  struct Case {
    const char* what;
    std::string file;
    // Loading does not roll back, so these are the parts read before the fault. In "two numbers"
    // the threshold stays 0 although a 5 was there: the three numbers are taken together or not at
    // all.
    std::int32_t threshold;  // what the profile holds afterwards
    std::size_t filters;
    std::size_t deliveries;
  };
  // A sound beginning with threshold 5, so a case built on it shows that the numbers were kept
  // when a later part failed.
  const std::string head = "Warning system config\n5 0 0\n";
  const std::string mailRecord = "MailDeliverySystem\nm\n1000 0\n1 1 1 1\nto@x\nfrom@x\nsmtp.x\n";
  // "broken tree" announces two children but holds one whole filter, which stays. "record cut
  // short" announces two records and ends inside the second, so the mail record stays and the
  // half-read one is dropped.
  const Case cases[] = {
      {"wrong first line", "Warning system config v2\n5 0 0\n0\n0\n0\n", 0, 0, 0},
      {"empty file", "", 0, 0, 0},
      {"two numbers", "Warning system config\n5 0\n0\n0\n0\n", 0, 0, 0},
      {"numbers not numbers", "Warning system config\nfive 0 0\n0\n0\n0\n", 0, 0, 0},
      {"broken tree", head + "1\n2\n2\n4 1\n1\nabc\n", 5, 1, 0},
      {"no record count", head + "0\n0\n", 5, 0, 0},
      {"record cut short", head + "0\n0\n2\n" + mailRecord + "ShellDeliverySystem\ns\n1000 0\n", 5, 0, 1},
      {"flags missing", head + "0\n0\n1\nNetSendDeliverySystem\nn\n1000 0\n\n", 5, 0, 0},
      {"fewer records than counted", head + "0\n0\n2\n" + mailRecord, 5, 0, 1},
  };
  for (const auto& c : cases) {
    TempMachine machine;
    writeFile(machine.profiles() / "bad.cfg", c.file);
    NotificationProfile profile("bad");
    std::vector<std::unique_ptr<DeliverySender>> senders;
    EXPECT_EQ(profile.loadProfile("bad", &senders), -1) << c.what;
    EXPECT_EQ(profile.alertThreshold, c.threshold) << c.what;
    EXPECT_EQ(profile.rootGate.childCount(), c.filters) << c.what;
    EXPECT_EQ(profile.deliverySystems.size(), c.deliveries) << c.what;
    // A record that fails must not leave a sender behind without its delivery system.
    EXPECT_EQ(senders.size(), c.deliveries) << c.what;
  }
}

TEST(NotificationProfile, UnknownTagTakesTheCountOfOneRecord) {
  TempMachine machine;
  // The count of 3 is used up by the fax tag, the whole shell record and "anything". An unknown
  // tag takes just its own line, so the line after it is read as the next tag.
  writeFile(machine.profiles() / "tags.cfg",
            "Warning system config\n0 0 0\n0\n0\n3\nFaxDeliverySystem\nShellDeliverySystem\ns\n10 0\n1 1 1 1\n/bin/"
            "true\nanything\n");
  NotificationProfile profile("tags");
  std::vector<std::unique_ptr<DeliverySender>> senders;
  ASSERT_EQ(profile.loadProfile("tags", &senders), 0);
  ASSERT_EQ(profile.deliverySystems.size(), 1u);
  EXPECT_EQ(profile.deliverySystems[0]->maxMessageLength, 10);
  EXPECT_EQ(senders.size(), 1u);
}

TEST(NotificationProfile, NamesThatTheFilesCannotHoldAreRefused) {
  TempMachine machine;
  const std::vector<std::string> refused = {
      "", "   ", "../escape", "a/b", "a\\b", "two\nlines", "tab\there", "caf\xc3\xa9", "under_score",
      // The list file's own lines and name: a profile "default:" would make the next load take the name after it
      // for the default, and "_default_.cfg" would be overwritten by the list.
      "default:", "all:", "_default_",
      // Longer than a file name can be once ".cfg" and the temporary name of a save are added.
      std::string(kMaxProfileNameLength + 1, 'a'), std::string(251, 'a'), std::string(300, 'a')};
  for (const std::string& name : refused) {
    EXPECT_FALSE(isValidProfileName(name)) << name;
    NotificationProfile profile(name);
    EXPECT_EQ(profile.saveProfile(), -1) << name;
    EXPECT_EQ(profile.loadProfile(name), -1) << name;
    ProfileManager manager;
    EXPECT_EQ(manager.addProfile(name), -1) << name;
  }
  EXPECT_TRUE(isValidProfileName(" leading blank"));
  EXPECT_TRUE(isValidProfileName("profile1"));
  EXPECT_FALSE(std::filesystem::exists(machine.base() / "Pellora" / "escape.cfg"));
  EXPECT_EQ(readFile(machine.profiles() / "_default_.cfg"), "");

  // The longest name there may be keeps its settings through a save and a load.
  const std::string longest(kMaxProfileNameLength, 'z');
  ProfileManager manager;
  ASSERT_EQ(manager.addProfile(longest), 0);
  manager.findProfile(longest)->minWaitSec = 42;
  ASSERT_EQ(manager.setDefaultProfile(longest), 0);
  ASSERT_EQ(manager.saveAllProfiles(), 0);
  ProfileManager reread;
  ASSERT_EQ(reread.loadAllProfiles(), 0);
  ASSERT_NE(reread.getDefaultProfile(), nullptr);
  EXPECT_EQ(reread.getDefaultProfile()->name, longest);
  EXPECT_EQ(reread.getDefaultProfile()->minWaitSec, 42);
}

TEST(ProfileManager, ListedNamesTheFilesCannotHoldAreSkipped) {
  TempMachine machine;
  const std::string tooLong(260, 'a');
  writeFile(machine.profiles() / "_default_.cfg", "all:\n_default_\n" + tooLong + "\nkept\ndefault:\n_default_\n");
  ProfileManager manager;
  ASSERT_EQ(manager.loadAllProfiles(), 0);
  EXPECT_EQ(manager.profileNames(), std::vector<std::string>{"kept"});
  ASSERT_EQ(manager.saveAllProfiles(), 0);
  EXPECT_EQ(readFile(machine.profiles() / "_default_.cfg"), "all:\nkept\ndefault:\nkept\n");
}

TEST(NotificationProfile, OnlyRegularFilesAreRead) {
  TempMachine machine;
  ASSERT_EQ(::mkfifo((machine.profiles() / "fifo.cfg").c_str(), 0600), 0);  // would block a plain open for ever
  // On Linux a folder can be opened for reading, so a successful open alone would not tell it from
  // a file.
  std::filesystem::create_directory(machine.profiles() / "folder.cfg");
  NotificationProfile profile("x");
  EXPECT_EQ(profile.loadProfile("fifo"), -1);
  EXPECT_EQ(profile.loadProfile("folder"), -1);
}

TEST(NotificationProfile, AFailedSaveLeavesTheOldFile) {
  TempMachine machine;
  ASSERT_EQ(fullProfile("keep")->saveProfile(), 0);
  auto broken = fullProfile("keep");
  // A line break inside a name would shift the lines after it, so the save is refused, and the
  // file from the first save must still be whole.
  broken->deliverySystems[0]->name = "line\nbreak";
  EXPECT_EQ(broken->saveProfile(), -1);
  EXPECT_EQ(readFile(machine.profiles() / "keep.cfg"), kFullProfileFile);
}

TEST(ProfileManager, LoadsTheListAndChoosesTheDefault) {
  struct Case {
    const char* what;
    std::string list;
    int result;
    std::vector<std::string> names;
    // Index rather than name, because a name can be listed twice and the two profiles are told
    // apart by address.
    int defaultIndex;  // -1: none
  };
  const Case cases[] = {
      {"named default", "all:\none\ntwo\ndefault:\ntwo\n", 0, {"one", "two"}, 1},
      {"no name after default:", "all:\none\ntwo\ndefault:\n", 0, {"one", "two"}, 0},
      {"unknown default", "all:\none\ntwo\ndefault:\nthree\n", 0, {"one", "two"}, 0},
      {"name listed twice, the last is default", "all:\nx\nx\ndefault:\nx", 0, {"x", "x"}, 1},
      {"CRLF and no final line end", "all:\r\none\r\ntwo\r\ndefault:\r\ntwo", 0, {"one", "two"}, 1},
      {"invalid names skipped", "all:\n\n  \n../up\nok\ndefault:\nok\n", 0, {"ok"}, 0},
      {"no default: line", "all:\none\n", -1, {"one"}, -1},
      {"wrong first line", "every:\none\ndefault:\none\n", -1, {}, -1},
      {"empty list", "all:\ndefault:\n", 0, {}, -1},
  };
  for (const auto& c : cases) {
    TempMachine machine;
    // Only the list is written, no profile files: a listed name gets its profile and the load
    // still returns 0 when its own file is absent.
    writeFile(machine.profiles() / "_default_.cfg", c.list);
    ProfileManager manager;
    EXPECT_EQ(manager.loadAllProfiles(), c.result) << c.what;
    EXPECT_EQ(manager.profileNames(), c.names) << c.what;
    // A missing or unknown default name falls back to the first profile; without a default: line
    // or without profiles there is none.
    const NotificationProfile* expected = c.defaultIndex < 0 ? nullptr : manager.profileAt(c.defaultIndex);
    EXPECT_EQ(manager.getDefaultProfile(), expected) << c.what;
  }
  // A fresh machine without a list file: loading fails and the manager stays empty.
  TempMachine missing;
  ProfileManager manager;
  EXPECT_EQ(manager.loadAllProfiles(), -1);
  EXPECT_EQ(manager.profileCount(), 0u);
}

TEST(ProfileManager, SavesEveryFileAndTheListLast) {
  TempMachine machine;
  ProfileManager manager;
  ASSERT_EQ(manager.addProfile("alpha"), 0);
  ASSERT_EQ(manager.addProfile("beta"), 0);
  // A name already present and a name unfit for a file are both refused, and neither shows up in
  // the list saved below.
  EXPECT_EQ(manager.addProfile("alpha"), -1);
  EXPECT_EQ(manager.addProfile("a/b"), -1);
  manager.findProfile("beta")->alertThreshold = 7;
  ASSERT_EQ(manager.setDefaultProfile("beta"), 0);
  // The refused call leaves "beta" as the default, as the saved list shows.
  EXPECT_EQ(manager.setDefaultProfile("gamma"), -1);
  // The analysis service is not installed here, so the reload request fails; the save does not.
  ASSERT_EQ(manager.saveAllProfiles(), 0);
  EXPECT_EQ(readFile(machine.profiles() / "_default_.cfg"), "all:\nalpha\nbeta\ndefault:\nbeta\n");
  EXPECT_EQ(readFile(machine.profiles() / "beta.cfg"), "Warning system config\n7 0 0\n0\n0\n0\n");

  ProfileManager reread;
  ASSERT_EQ(reread.loadAllProfiles(), 0);
  EXPECT_EQ(reread.getDefaultProfile()->name, "beta");
  EXPECT_EQ(reread.getDefaultProfile()->alertThreshold, 7);

  // Renaming leaves the old file behind, unread.
  reread.findProfile("alpha")->name = "renamed";
  ASSERT_EQ(reread.saveAllProfiles(), 0);
  EXPECT_TRUE(std::filesystem::exists(machine.profiles() / "alpha.cfg"));
  // The list is written from the current names, so alpha.cfg still exists but no longer belongs to
  // a listed profile.
  EXPECT_EQ(readFile(machine.profiles() / "_default_.cfg"), "all:\nrenamed\nbeta\ndefault:\nbeta\n");
}

TEST(ProfileManager, AProfileFileThatCannotBeWrittenStopsTheListAndTheReload) {
  TempMachine machine;
  // The reload request is seen by a stand-in analysis service, which only an administrator can install.
  const bool service = platform::isAdministrator();
  if (service) {
    ASSERT_NO_FATAL_FAILURE(pellora_test::startChecker(PELLORA_CHECKER_SERVICE, ""));
  }
  ProfileManager manager;
  for (const char* name : {"alpha", "beta", "gamma"}) ASSERT_EQ(manager.addProfile(name), 0);
  ASSERT_EQ(manager.saveAllProfiles(), 0);
  const std::string list = readFile(machine.profiles() / "_default_.cfg");
  EXPECT_EQ(list, "all:\nalpha\nbeta\ngamma\ndefault:\n");
  if (service) {
    EXPECT_EQ(pellora_test::checkerControls(), "129\n");
  }

  // beta's file cannot be written: one of its delivery systems has a name that cannot stay one line.
  manager.findProfile("alpha")->minWaitSec = 5;
  auto broken = std::make_unique<ShellDeliverySystem>();
  broken->name = "line\nbreak";
  manager.findProfile("beta")->deliverySystems.push_back(std::move(broken));
  manager.findProfile("gamma")->minWaitSec = 7;
  ASSERT_EQ(manager.addProfile("delta"), 0);
  ASSERT_EQ(manager.setDefaultProfile("delta"), 0);
  EXPECT_EQ(manager.saveAllProfiles(), -1);
  // The files before it are whole new files, the one that failed is as it was, none after it is written, and
  // the list and the analysis service know nothing of the attempt.
  EXPECT_EQ(readFile(machine.profiles() / "alpha.cfg"), "Warning system config\n0 0 5\n0\n0\n0\n");
  EXPECT_EQ(readFile(machine.profiles() / "beta.cfg"), "Warning system config\n0 0 0\n0\n0\n0\n");
  EXPECT_EQ(readFile(machine.profiles() / "gamma.cfg"), "Warning system config\n0 0 0\n0\n0\n0\n");
  EXPECT_FALSE(std::filesystem::exists(machine.profiles() / "delta.cfg"));
  EXPECT_EQ(readFile(machine.profiles() / "_default_.cfg"), list);
  if (service) {
    EXPECT_EQ(pellora_test::checkerControls(), "129\n");
    pellora_test::removeChecker();
  }
}

TEST(ProfileManager, DeletingMakesTheFirstOneTheDefault) {
  TempMachine machine;
  ProfileManager manager;
  for (const char* name : {"one", "two", "three"}) ASSERT_EQ(manager.addProfile(name), 0);
  ASSERT_EQ(manager.setDefaultProfile("three"), 0);
  // "two" is not the default here, yet deleting it moves the default from "three" to "one".
  // Callers who want to keep their default must set it again after a deletion.
  ASSERT_EQ(manager.deleteProfile("two"), 0);
  EXPECT_EQ(manager.getDefaultProfile()->name, "one");
  ASSERT_EQ(manager.setDefaultProfile("three"), 0);
  ASSERT_EQ(manager.deleteProfile("three"), 0);
  EXPECT_EQ(manager.getDefaultProfile()->name, "one");
  EXPECT_EQ(manager.deleteProfile("three"), -1);
  ASSERT_EQ(manager.deleteProfile("one"), 0);
  // With the last profile gone there is no default, so callers must be ready for null.
  EXPECT_EQ(manager.getDefaultProfile(), nullptr);

  ASSERT_EQ(manager.saveAllProfiles(), 0);
  // An empty list still has both headings, the form that loadAllProfiles accepts as a list without
  // profiles.
  EXPECT_EQ(readFile(machine.profiles() / "_default_.cfg"), "all:\ndefault:\n");
}

TEST(ProfileManager, NothingIsWrittenWithoutAFolder) {
  TempMachine machine;
  std::filesystem::remove_all(machine.profiles());
  ProfileManager manager;
  // Adding works in memory and needs no folder; only saving does, and it fails rather than create
  // the folder.
  ASSERT_EQ(manager.addProfile("one"), 0);
  EXPECT_EQ(manager.saveAllProfiles(), -1);
  EXPECT_FALSE(std::filesystem::exists(machine.profiles()));
}

}  // namespace
