/*
 * Drives NotificationDispatcher with alerts at hand-set times and checks which of them are
 * delivered together. Harness builds a dispatcher whose senders only record, so a test feeds
 * alerts through alertAt and then compares the recorded batches. Later tests look at the filter,
 * the on/off switch and profile replacement through return values and the queue length, and the
 * last one builds the dispatcher from profile files in a temporary machine directory.
 */
#include <gtest/gtest.h>

#include "Pellora/delivery_system.h"
#include "Pellora/notification_dispatcher.h"
#include "pellora_test_support.h"

namespace {

using pellora_test::makeAlert;
using pellora_test::TempMachine;
using pellora_test::writeFile;

using Batches = std::vector<std::vector<std::int32_t>>;  // the alert times of each notification delivered

// Records each notification it is given, after the minimal wait every sender applies.
class RecordingSender : public DeliverySender {
 public:
  // The batch list is borrowed and must outlive the sender. Several senders may share one list,
  // which then holds their deliveries in the order they happened.
  RecordingSender(SecondsClock clock, Batches* batches) : DeliverySender(std::move(clock), {}), batches_(batches) {}
  int send(const AlertList& alerts, const DeliverySystem& system) override {
    // A sender still inside its own wait records nothing and answers 0, so a skipped turn shows
    // only as a missing batch, not as an error.
    if (!takeTurn(system)) return 0;
    std::vector<std::int32_t> times;
    for (const AlertMessage* alert : alerts) times.push_back(alert->time);
    batches_->push_back(times);
    return 0;
  }
  std::string_view descriptionText() const override { return "records"; }

 private:
  Batches* batches_;
};

// The clock lambda captures this, so a Harness must stay where it was constructed. The dispatcher
// is declared last and therefore destroyed first, while the clock value and the batch list its
// senders point to still exist.
struct Harness {
  std::int64_t now = 0;
  Batches batches;
  std::unique_ptr<NotificationDispatcher> dispatcher;

  Harness(std::int32_t threshold, std::int32_t span, std::int32_t wait, std::vector<std::int32_t> senderWaits = {0}) {
    auto clock = [this] { return now; };
    dispatcher = std::make_unique<NotificationDispatcher>(clock);
    auto profile = std::make_unique<NotificationProfile>("test");
    profile->alertThreshold = threshold;
    profile->timeSpanSec = span;
    profile->minWaitSec = wait;
    std::vector<std::unique_ptr<DeliverySender>> senders;
    // One delivery system and one sender per entry, added in step: useProfile answers -1 when the
    // two counts differ.
    for (const std::int32_t senderWait : senderWaits) {
      auto system = std::make_unique<ShellDeliverySystem>();
      system->minWaitSec = senderWait;
      profile->deliverySystems.push_back(std::move(system));
      senders.push_back(std::make_unique<RecordingSender>(clock, &batches));
    }
    EXPECT_EQ(dispatcher->useProfile(std::move(profile), std::move(senders)), 0);
  }

  // An alert stamped `time`, handed over when the dispatcher's clock reads the same.
  int alertAt(std::int32_t time) {
    now = time;
    return dispatcher->processAlert(makeAlert(50, "log", "analyzer", "text", {}, time));
  }
};

TEST(DispatcherThrottle, BatchesDelivered) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> times;
    std::int32_t threshold, span, wait;
    Batches batches;
  };
  // Worked examples: with threshold 3 and span 60, the alert of 0 is 61 s old at 61 and dropped,
  // so 30 and 61 wait for 62 to make three. In the pruning case the wait holds from 0 to 100; by
  // 120 the alerts of 50 and 60 are older than 15 s, which leaves {120}. In the last case the
  // difference of 4000000000 would wrap to a negative 32-bit age, and both alerts would wrongly
  // count as recent.
  const Case cases[] = {
      {"threshold 0 notifies each alert", {0, 10, 20}, 0, 0, 0, {{0}, {10}, {20}}},
      {"threshold 1 notifies each alert", {0, 10, 20}, 1, 0, 0, {{0}, {10}, {20}}},
      {"an alert 61 s older is dropped", {0, 30, 61, 62}, 3, 60, 0, {{30, 61, 62}}},
      {"exactly the span older stays", {0, 10}, 2, 10, 0, {{0, 10}}},
      {"one second more is dropped", {0, 11}, 2, 10, 0, {}},
      {"the wait holds, the next alert after it takes all", {0, 10, 20, 30, 70}, 2, 100, 50, {{0, 10}, {20, 30, 70}}},
      {"pruning goes on while the wait holds", {0, 10, 50, 60, 120}, 1, 15, 100, {{0}, {120}}},
      {"a negative threshold is a huge count", {0, 1, 2}, -1, 100, 0, {}},
      {"a wait near the 32-bit limit does not wrap", {2147483000, 2147483005}, 0, 0, 2147483647, {{2147483000}}},
      {"times far apart do not wrap", {-2000000000, 2000000000}, 2, 60, 0, {}},
  };
  for (const auto& c : cases) {
    // A new harness for each case also clears the last notification time, so the wait of one case
    // cannot hold back the next.
    Harness harness(c.threshold, c.span, c.wait);
    for (const std::int32_t time : c.times) EXPECT_EQ(harness.alertAt(time), 0) << c.what;
    EXPECT_EQ(harness.batches, c.batches) << c.what;
  }
}

TEST(DispatcherThrottle, EachSenderKeepsItsOwnWait) {
  Harness harness(0, 0, 0, {0, 100});
  harness.alertAt(0);
  harness.alertAt(50);   // the second delivery system skips this one: its alerts are not kept for it
  harness.alertAt(100);  // exactly its wait later: both deliver
  // Both senders write to the same list: two batches at 0, one at 50 from the sender without a
  // wait, two at 100.
  EXPECT_EQ(harness.batches, (Batches{{0}, {0}, {50}, {100}, {100}}));
  EXPECT_EQ(harness.dispatcher->queuedCount(), 0u);
}

// The last notification time is shared between dispatchers, not held by each one. The alert at 10
// falls inside the 1000 s wait; the one at 20 would too, had the second harness not been created
// in between.
TEST(DispatcherThrottle, ANewDispatcherResetsTheLastNotificationTime) {
  Harness first(0, 0, 1000);
  first.alertAt(0);
  first.alertAt(10);
  EXPECT_EQ(first.batches.size(), 1u);
  Harness second(0, 0, 0);
  first.alertAt(20);  // the second dispatcher's creation lifted the first one's wait
  // The alert of 10 is missing from the last batch because with a span of 0 it is too old by 20.
  EXPECT_EQ(first.batches, (Batches{{0}, {20}}));
}

TEST(Dispatcher, FilterSwitchAndMissingProfile) {
  // Threshold 5 keeps accepted alerts in the queue. As processAlert answers 0 for filtered and
  // accepted alerts alike, queuedCount is what tells them apart.
  Harness harness(5, 1000, 0);
  auto* profile = const_cast<NotificationProfile*>(harness.dispatcher->profile());
  profile->rootGate.addChild(std::make_unique<MessageFilter>(3, 4, std::uint64_t{60}));  // level above 60
  ASSERT_TRUE(profile->rootGate.switchOn());
  EXPECT_EQ(harness.alertAt(1), 0);  // level 50: filtered out
  EXPECT_EQ(harness.dispatcher->queuedCount(), 0u);
  EXPECT_EQ(harness.dispatcher->processAlert(makeAlert(61, "l", "a", "d", {}, 2)), 0);
  EXPECT_EQ(harness.dispatcher->queuedCount(), 1u);

  harness.dispatcher->setEnabled(false);
  EXPECT_EQ(harness.dispatcher->processAlert(makeAlert(61, "l", "a", "d", {}, 3)), 0);
  EXPECT_EQ(harness.dispatcher->queuedCount(), 1u);

  NotificationDispatcher bare;
  EXPECT_EQ(bare.processAlert(makeAlert(61, "l", "a", "d")), -1);
  EXPECT_EQ(bare.useProfile(std::make_unique<NotificationProfile>("p"), {}), 0);
  auto mismatched = std::make_unique<NotificationProfile>("q");
  mismatched->deliverySystems.push_back(std::make_unique<ShellDeliverySystem>());
  // One delivery system with no sender is refused, and the profile set before stays in use.
  EXPECT_EQ(bare.useProfile(std::move(mismatched), {}), -1);
  EXPECT_EQ(bare.profile()->name, "p");
}

TEST(Dispatcher, CreatedFromTheProfileFiles) {
  struct Case {
    const char* what;
    const char* list;        // nullptr: no _default_.cfg
    const char* profile;     // the file of profile "main", nullptr: none
    int notificationStatus;  // -1: value missing
    int result;              // of ProcessAlertMessage
    std::size_t deliveries;
  };
  // Without a usable default name there is no profile and processAlert answers -1; a valid name
  // whose file is missing still gives a profile, with no deliveries.
  const Case cases[] = {
      {"no list", nullptr, nullptr, -1, -1, 0},
      {"no name after default:", "all:\nmain\ndefault:\n", nullptr, -1, -1, 0},
      {"invalid default name", "all:\nmain\ndefault:\n../main\n", nullptr, -1, -1, 0},
      {"profile file missing: everything passes", "all:\nmain\ndefault:\nmain\n", nullptr, -1, 0, 0},
      {"profile with one program delivery", "all:\nmain\ndefault:\nmain",
       "Warning system config\n0 0 0\n0\n0\n1\nShellDeliverySystem\nrun\n1000 0\n1 1 1 1\n/bin/true\n", 1, 0, 1},
      {"notifications switched off", "all:\nmain\ndefault:\nmain\n", nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TempMachine machine;
    if (c.list != nullptr) writeFile(machine.profiles() / "_default_.cfg", c.list);
    if (c.profile != nullptr) writeFile(machine.profiles() / "main.cfg", c.profile);
    // Files and option must be in place before create() reads them. At -1 the option is left
    // unset, which counts as switched on.
    if (c.notificationStatus >= 0) {
      ASSERT_EQ(setDwordOption("", "userNotificationStatus", static_cast<std::uint32_t>(c.notificationStatus)), 0);
    }
    auto dispatcher = NotificationDispatcher::create();
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(dispatcher->enabled(), c.notificationStatus != 0) << c.what;
    EXPECT_EQ(dispatcher->processAlert(makeAlert(50, "l", "a", "d")), c.result) << c.what;
    EXPECT_EQ(dispatcher->queuedCount(), 0u) << c.what;
    const NotificationProfile* profile = dispatcher->profile();
    EXPECT_EQ(profile == nullptr ? 0u : profile->deliverySystems.size(), c.deliveries) << c.what;
  }
}

}  // namespace
