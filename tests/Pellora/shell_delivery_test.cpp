#include "Pellora/shell_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Pellora/delivery_system.h"
#include "Pellora/net_send_delivery.h"
#include "pellora_test_support.h"

namespace {

namespace fs = std::filesystem;
using pellora_test::childProcesses;
using pellora_test::makeAlert;
using pellora_test::Record;
using pellora_test::records;
using pellora_test::TempMachine;
using pellora_test::waitFor;

std::string noTitles(std::uint64_t) {
  return {};
}

// A machine whose stand-in program writes its records into <base>/records.
class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest() {
    fs::create_directories(recordFolder());
    ::setenv("PELLORA_RECORD_DIR", recordFolder().c_str(), 1);
    ::unsetenv("PELLORA_RECORD_HANG");
  }
  fs::path recordFolder() const { return machine_.base() / "records"; }
  // Waits, because the program writes its record after send has returned; the condition refills
  // found at each look. ASSERT cannot be used in a function that returns a value, so a missing
  // record gives an empty Record, and the caller's comparisons fail without reading from an empty
  // vector.
  Record onlyRecord() const {
    std::vector<Record> found;
    EXPECT_TRUE(waitFor([&] { return !(found = records(recordFolder())).empty(); }));
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? Record{} : found.front();
  }

  TempMachine machine_;
  std::int64_t now_ = 1000;
  SecondsClock clock_ = [this] { return now_; };
};

// Alerts whose texts hold everything a shell would act on.
std::vector<AlertMessage> hostileAlerts(const fs::path& trap) {
  // A shell given this text would run the touch and create the trap file, whose absence the tests
  // check. The second alert adds a line break, a lone quote and a final backslash, which would
  // escape a closing quote put after it.
  return {makeAlert(40, "log & | more", "analyzer \"quoted\" \\ back\\", "$(touch " + trap.string() + ") `id` *.* ; x"),
          makeAlert(45, "second\nline", "it's", "ends with a backslash \\")};
}

std::vector<const AlertMessage*> pointers(const std::vector<AlertMessage>& alerts) {
  std::vector<const AlertMessage*> list;
  for (const auto& alert : alerts) list.push_back(&alert);
  return list;
}

TEST_F(DeliveryTest, ProgramGetsTheTextAsItsOneArgumentInTheRootFolder) {
  ShellDeliverySystem system;
  system.executablePath = PELLORA_RECORDER;
  const fs::path trap = machine_.base() / "injected";
  const auto alerts = hostileAlerts(trap);
  // Composed by the same function with the same switches, so the test compares how the text
  // travels, not its wording. The line break asserted next makes the one-argument check cover a
  // text of several lines.
  const std::string expected = composeNotificationText(pointers(alerts), system, noTitles);
  ASSERT_NE(expected.find('\n'), std::string::npos);

  // A descriptor the test leaves open and inheritable must not reach the program.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  ShellDeliverySender sender(clock_, noTitles);
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  ::close(leaked);

  const Record record = onlyRecord();
  EXPECT_EQ(record.argv, (std::vector<std::string>{PELLORA_RECORDER, expected}));
  EXPECT_EQ(fs::canonical(record.workingFolder), fs::canonical(machine_.root()));
  EXPECT_EQ(record.descriptors, "0 1 2");
  EXPECT_EQ(record.input, "");
  EXPECT_FALSE(fs::exists(trap));
}

TEST_F(DeliveryTest, ProgramThatCannotStartLeavesTheDebugFile) {
  ShellDeliverySystem system;
  system.executablePath = (machine_.base() / "no such program").string();
  // With the three switches off the text is just the level line, so the debug file can be spelled
  // out whole. Levels 40 and 45 average 42.5, which is expected as 43.
  system.includeAnalyzerTitles = system.includeAlertDescription = system.includeCounterNames = false;
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d"), makeAlert(45, "l", "a", "d")};
  ShellDeliverySender sender(clock_, noTitles);
  EXPECT_EQ(sender.send(pointers(alerts), system), -1);
  EXPECT_EQ(pellora_test::readFile(machine_.root() / kDebugFileName),
            "Done! \n" + system.executablePath + " \nWarning Level: 43\n \n" + machine_.root().string() + " \n");

  // A link planted in its place is not followed.
  const fs::path elsewhere = machine_.base() / "elsewhere";
  // The first file has to go, as create_symlink fails on an existing name. The link's target does
  // not exist, so writing through the link would create it, and that is what the last check looks
  // for.
  fs::remove(machine_.root() / kDebugFileName);
  fs::create_symlink(elsewhere, machine_.root() / kDebugFileName);
  now_ += 1;
  EXPECT_EQ(sender.send(pointers(alerts), system), -1);
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(DeliveryTest, ProgramPastItsTimeLimitIsKilledAndReaped) {
  machine_.setLimit("programTimeLimitMs", 50);
  ::setenv("PELLORA_RECORD_HANG", "1", 1);  // the program would wait as long as the test's folder is there
  ShellDeliverySystem system;
  system.executablePath = PELLORA_RECORDER;
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  ShellDeliverySender sender(clock_, noTitles);
  // Success here means that the program was started; the later kill does not change the result. No
  // record is looked for, since 50 ms may be over before the recorder has written one.
  ASSERT_EQ(sender.send(pointers(alerts), system), 0);
  // Gone from the process table, zombie included, so it was not only killed but also waited for.
  EXPECT_TRUE(waitFor([] { return childProcesses().empty(); }));
}

// Alive: in the process table and not a zombie waiting to be reaped.
bool alive(pid_t pid) {
  const std::string stat = pellora_test::readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(DeliveryTest, WhatAProgramStartedEndsWithItWhenItIsEnded) {
  // A script that leaves a process of its own behind, as a notification script that runs a mailer would.
  const fs::path left = machine_.base() / "left-behind";
  const fs::path script = machine_.base() / "notify.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nsleep 1000 &\necho $! > '" << left.string() << ".tmp'\nmv '" << left.string() << ".tmp' '"
        << left.string() << "'\nwait\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  ShellDeliverySystem system;
  system.executablePath = script.string();
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  ShellDeliverySender sender(clock_, noTitles);
  ASSERT_EQ(sender.send(pointers(alerts), system), 0);
  ASSERT_TRUE(waitFor([&] { return fs::exists(left); }));
  const pid_t behind = std::stoi(pellora_test::readFile(left));
  ASSERT_TRUE(alive(behind));
  EXPECT_EQ(endDeliveryPrograms(std::chrono::seconds(5)), 1);
  EXPECT_TRUE(waitFor([] { return childProcesses().empty(); }));
  EXPECT_TRUE(waitFor([&] { return !alive(behind); }));
}

bool isChild(pid_t pid) {
  const std::vector<pid_t> children = childProcesses();
  return std::find(children.begin(), children.end(), pid) != children.end();
}

TEST_F(DeliveryTest, AtMostEightProgramsRunAtOnceAndTheOldestMakesRoomAfterAMinute) {
  ::setenv("PELLORA_RECORD_HANG", "1", 1);
  ShellDeliverySystem system;
  system.executablePath = PELLORA_RECORDER;
  system.includeAnalyzerTitles = system.includeAlertDescription = system.includeCounterNames = false;
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  ShellDeliverySender sender(clock_, noTitles);
  std::vector<pid_t> started;  // oldest first
  const auto startedNow = [&](std::size_t count) {
    std::vector<Record> found;
    if (!waitFor([&] { return (found = records(recordFolder())).size() == count; })) return false;
    for (const Record& record : found) {
      if (std::find(started.begin(), started.end(), record.pid) == started.end()) started.push_back(record.pid);
    }
    return started.size() == count;
  };
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(sender.send(pointers(alerts), system), 0) << i;
    ASSERT_TRUE(startedNow(i + 1)) << i;  // one at a time, so the order of the records is that of the starts
    now_ += 1;
  }
  EXPECT_EQ(runningDeliveryPrograms(), 8);
  // The ninth, while none has run for longer than a minute, fails and says so in the debug file, as a program that
  // cannot start does.
  EXPECT_EQ(sender.send(pointers(alerts), system), -1);
  EXPECT_EQ(pellora_test::readFile(machine_.root() / kDebugFileName),
            "Done! \n" + system.executablePath + " \nWarning Level: 40\n \n" + machine_.root().string() + " \n");
  EXPECT_EQ(childProcesses().size(), 8u);

  // Once the oldest has run for longer than a minute, the next one ends it, and only it, and takes its place.
  now_ = 1000 + kProgramRoomAfterSec + 1;
  ShellDeliverySystem missing = system;
  missing.executablePath = (machine_.base() / "no such program").string();
  EXPECT_EQ(sender.send(pointers(alerts), missing), -1);  // a program that cannot start ends none
  EXPECT_TRUE(isChild(started[0]));
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  ASSERT_TRUE(startedNow(9));
  EXPECT_TRUE(waitFor([&] { return !isChild(started[0]); }));  // killed and reaped
  for (std::size_t i = 1; i < started.size(); ++i) EXPECT_TRUE(isChild(started[i])) << i;
  EXPECT_EQ(runningDeliveryPrograms(), 8);
  // The second oldest has run for exactly a minute: no room yet.
  EXPECT_EQ(sender.send(pointers(alerts), system), -1);
  EXPECT_EQ(runningDeliveryPrograms(), 8);

  // Once they have ended, programs start again.
  fs::remove_all(recordFolder());
  ASSERT_TRUE(waitFor([] { return childProcesses().empty() && runningDeliveryPrograms() == 0; }));
  fs::create_directories(recordFolder());
  ::unsetenv("PELLORA_RECORD_HANG");
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  EXPECT_TRUE(waitFor([&] { return records(recordFolder()).size() == 1; }));
}

TEST_F(DeliveryTest, ProgramsStillRunningEndWhenTheHostStops) {
  ::setenv("PELLORA_RECORD_HANG", "1", 1);
  ShellDeliverySystem system;
  system.executablePath = PELLORA_RECORDER;
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  ShellDeliverySender sender(clock_, noTitles);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sender.send(pointers(alerts), system), 0) << i;
  ASSERT_TRUE(waitFor([&] { return records(recordFolder()).size() == 3; }));
  ASSERT_EQ(childProcesses().size(), 3u);

  // A loaded machine may take its time to schedule the watchers: the wait is generous, the result exact.
  EXPECT_EQ(endDeliveryPrograms(std::chrono::minutes(5)), 3);
  // Killed and reaped before it returned: not even a zombie is left.
  EXPECT_TRUE(childProcesses().empty());
  EXPECT_EQ(runningDeliveryPrograms(), 0);
  EXPECT_EQ(endDeliveryPrograms(), 0);

  // Deliveries that come later still start their programs.
  ::unsetenv("PELLORA_RECORD_HANG");
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  EXPECT_TRUE(waitFor([&] { return records(recordFolder()).size() == 4; }));
}

TEST_F(DeliveryTest, EmptyListAndMinimalWait) {
  ShellDeliverySystem system;
  system.executablePath = PELLORA_RECORDER;
  system.minWaitSec = 10;
  ShellDeliverySender sender(clock_, noTitles);
  EXPECT_EQ(sender.send({}, system), -1);
  EXPECT_FALSE(sender.lastSentTime().has_value());

  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  // Second 1009 is 9 after the send at 1000, still within the wait of 10, so the call returns 0
  // but runs nothing and keeps the old time. At 1010 the wait is over, and three calls have made
  // two records.
  now_ += 9;
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);  // skipped
  EXPECT_EQ(sender.lastSentTime(), 1000);
  now_ += 1;
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  EXPECT_EQ(sender.lastSentTime(), 1010);
  EXPECT_TRUE(waitFor([&] { return records(recordFolder()).size() == 2; }));
}

// Makes PATH hold only a folder with a stand-in "smbclient" (or none), so no real messenger is ever run, and
// gives the messenger all the time a loaded machine may need unless a test cuts it short.
class NetSendTest : public DeliveryTest {
 protected:
  NetSendTest() {
    fs::create_directories(bin());
    ::setenv("PATH", bin().c_str(), 1);
    machine_.setLimit("netSendTimeLimitMs", 600000);
  }
  fs::path bin() const { return machine_.base() / "bin"; }
  void installMessenger() { fs::create_symlink(PELLORA_RECORDER, bin() / kNetSendProgram); }
};

TEST(NetSendText, OnlyLettersDigitsAndSixCharactersStay) {
  EXPECT_EQ(netSendSafeText("Warning Level: 43\n"), "Warning Level: 43 ");
  // A refused byte becomes one space, and spaces are not merged: $( gives two. In the last line
  // the accented letter is two bytes in UTF-8, so with the tab and the carriage return it gives
  // four.
  EXPECT_EQ(netSendSafeText("a&b|c;d>e<f\"g'h$(i)`j`.,!?"), "a b c d e f g h  i  j     ");
  EXPECT_EQ(netSendSafeText("C:\\dir/x_y-z*"), "C:\\dir/x_y-z*");
  EXPECT_EQ(netSendSafeText("caf\xc3\xa9\t\r"), "caf    ");
}

TEST_F(NetSendTest, MessengerGetsTheDestinationAndTheTextOnItsInput) {
  installMessenger();
  NetSendDeliverySystem system;
  system.destination = "DESK-01";
  system.includeAnalyzerTitles = system.includeAlertDescription = system.includeCounterNames = false;
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d"), makeAlert(45, "l", "a", "d")};
  NetSendDeliverySender sender(clock_, noTitles);
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  // The delivery waits for the command, so the record is there at once.
  const auto found = records(recordFolder());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].argv, (std::vector<std::string>{kNetSendProgram, "-M", "DESK-01"}));
  EXPECT_EQ(found[0].input, "Warning Level: 43 ");
  EXPECT_EQ(found[0].descriptors, "0 1 2");

  system.includeAlertDescription = true;
  const auto hostile = hostileAlerts(machine_.base() / "injected");
  now_ += 1;
  EXPECT_EQ(sender.send(pointers(hostile), system), 0);
  const auto both = records(recordFolder());
  ASSERT_EQ(both.size(), 2u);
  for (const auto& record : both) EXPECT_EQ(record.input.find_first_of("&|;\"'$()`.\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(machine_.base() / "injected"));
}

TEST_F(NetSendTest, NothingRunsForNoDestinationOrAnOptionLikeOne) {
  installMessenger();
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  NetSendDeliverySender sender(clock_, noTitles);
  NetSendDeliverySystem system;
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  EXPECT_FALSE(sender.lastSentTime().has_value());  // an empty destination never sends nor counts
  system.destination = "DESK";
  EXPECT_EQ(sender.send({}, system), 0);
  EXPECT_FALSE(sender.lastSentTime().has_value());
  system.destination = "--debuglevel=10";
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  system.destination = "&&&";
  now_ += 1;
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);
  EXPECT_TRUE(records(recordFolder()).empty());
}

TEST_F(NetSendTest, MissingOrHangingMessengerFailsQuietly) {
  machine_.setLimit("netSendTimeLimitMs", 50);
  NetSendDeliverySystem system;
  system.destination = "DESK";
  const auto alerts = std::vector<AlertMessage>{makeAlert(40, "l", "a", "d")};
  NetSendDeliverySender sender(clock_, noTitles);
  // A messenger that cannot be started still gives 0 and still sets the time. The step to 1001
  // below lets the second attempt's time be told from this one.
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);  // no smbclient on PATH
  EXPECT_EQ(sender.lastSentTime(), 1000);

  installMessenger();
  ::setenv("PELLORA_RECORD_HANG", "1", 1);
  now_ += 1;
  EXPECT_EQ(sender.send(pointers(alerts), system), 0);  // returns once the time limit has killed it
  EXPECT_EQ(sender.lastSentTime(), 1001);
  EXPECT_TRUE(waitFor([] { return childProcesses().empty(); }));  // and reaped it
}

}  // namespace
