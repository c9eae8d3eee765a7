// The held, new and evicted messages of the alert view over a fixture alert file: full loads, refreshes, N, and
// damaged files.
#include "Tevrana/alerts/alert_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "alert_test_support.h"

namespace fs = std::filesystem;
using alert_testing::AlertMachine;

namespace {

std::vector<std::uint32_t> numbersOf(const std::vector<AlertPtr>& messages) {
  std::vector<std::uint32_t> numbers;
  for (const auto& m : messages) numbers.push_back(static_cast<std::uint32_t>(m->id));
  return numbers;
}

std::vector<std::uint32_t> range(std::uint32_t newest, std::uint32_t oldest) {
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t n = newest; n >= oldest && n != 0; --n) numbers.push_back(n);
  return numbers;
}

struct LoadCase {
  const char* name;
  std::uint32_t before;          // records in the file before the first load
  int n;                         // N
  bool fullLoadFirst;            // false: the view starts empty and only refreshes
  bool deleteFile;               // the file is deleted after the first load
  std::uint32_t appended;        // records written after the first load
  std::uint32_t newest, oldest;  // what is held afterwards
  int added, evicted, counted;   // of the refresh; counted = newMessageCount
};

const LoadCase kLoads[] = {
    {"300 records, N 201", 300, 201, true, false, 0, 300, 99, 0, 0, 0},
    {"5 records", 5, 201, true, false, 0, 5, 1, 0, 0, 0},
    {"nothing new", 202, 201, true, false, 0, 202, 1, 0, 0, 0},
    {"3 new after 202", 202, 201, true, false, 3, 205, 4, 3, 3, 3},
    {"3 new after 10", 10, 201, true, false, 3, 13, 1, 3, 0, 3},
    {"empty view, 300 new", 0, 201, false, false, 300, 300, 99, 202, 0, 202},
    {"file deleted, nothing new", 20, 201, true, true, 0, 20, 1, 0, 0, 0},
};

}  // namespace

TEST(AlertStore, LoadsAndRefreshes) {
  for (const auto& c : kLoads) {
    SCOPED_TRACE(c.name);
    AlertMachine machine;
    if (c.before > 0) machine.append(1, c.before);
    AlertStore store;
    store.setMessagesToShow(c.n);
    if (c.fullLoadFirst) {
      const auto full = store.loadMessages();
      EXPECT_TRUE(full.fileRead);
      EXPECT_FALSE(full.damaged);
    }
    if (c.deleteFile) fs::remove(machine.file());
    if (c.appended > 0) machine.append(c.before + 1, c.before + c.appended);
    const auto refresh = store.loadNewMessages();
    EXPECT_EQ(numbersOf(store.loadedMessages()), range(c.newest, c.oldest));
    EXPECT_EQ(refresh.added, c.added);
    EXPECT_EQ(refresh.evicted, c.evicted);
    EXPECT_EQ(store.newMessageCount().load(), c.counted);
    EXPECT_EQ(static_cast<int>(store.newMessages().size()), c.added);
    // Nothing is both held and evicted; what was evicted is the oldest held before.
    std::set<const AlertMessage*> held;
    for (const auto& m : store.loadedMessages()) held.insert(m.get());
    for (const auto& m : store.evictedMessages()) EXPECT_EQ(held.count(m.get()), 0u);
    for (const auto& m : store.newMessages()) EXPECT_EQ(held.count(m.get()), 1u);
    if (c.evicted > 0) {
      EXPECT_EQ(numbersOf(store.evictedMessages()), range(c.oldest - 1, c.oldest - c.evicted));
    }
  }
}

TEST(AlertStore, NothingNewReadsOneRecord) {
  AlertMachine machine;
  machine.append(1, 50);
  AlertStore store;
  store.loadMessages();
  EXPECT_EQ(store.loadNewMessages().recordsRead, 1);
}

TEST(AlertStore, RecreatedFileGoesInFrontOfTheHeldMessages) {
  AlertMachine machine;
  machine.append(1, 20);
  AlertStore store;
  store.loadMessages();
  fs::remove(machine.file());
  store.loadNewMessages();
  machine.append(500, 502);
  const auto refresh = store.loadNewMessages();
  EXPECT_EQ(refresh.added, 3);
  auto expected = range(502, 500);
  const auto old = range(20, 1);
  expected.insert(expected.end(), old.begin(), old.end());
  EXPECT_EQ(numbersOf(store.loadedMessages()), expected);
}

TEST(AlertStore, LoweredNLoadsItsOwnCount) {
  AlertMachine machine;
  machine.append(1, 300);
  AlertStore store;
  store.loadMessages();
  store.setMessagesToShow(10);
  store.loadMessages();
  EXPECT_EQ(numbersOf(store.loadedMessages()), range(300, 290));
  EXPECT_EQ(store.fullLoadCalls(), 2);
}

TEST(AlertStore, NStaysInItsRange) {
  struct Case {
    std::int64_t given;
    int n;
  };
  for (const auto& c : {Case{1, 1}, Case{1000, 1000}, Case{0, 201}, Case{-5, 201}, Case{1001, 201}, Case{1500, 201},
                        Case{std::int64_t{1} << 40, 201}}) {
    EXPECT_EQ(AlertStore::clampMessagesToShow(c.given), c.n) << c.given;
  }
}

TEST(AlertStore, RootDirectoryMissing) {
  testing_support::MachineScope machine;
  AlertStore store;
  EXPECT_EQ(store.loadMessages().root, AlertLoadOutcome::Root::keyMissing);
  setStringOption("", "launchNumber", "1");
  EXPECT_EQ(store.loadMessages().root, AlertLoadOutcome::Root::valueMissing);
  EXPECT_EQ(store.loadNewMessages().root, AlertLoadOutcome::Root::valueMissing);
  // A relative root names no folder: the working folder's alert file is never read.
  setStringOption("", "rootDirectory", "relative/root");
  EXPECT_EQ(store.loadMessages().root, AlertLoadOutcome::Root::valueMissing);
  EXPECT_TRUE(store.loadedMessages().empty());
}

TEST(AlertStore, ARefreshInsideARefreshDoesNothing) {
  AlertStore store;
  AlertRefreshScope outer(store);
  ASSERT_TRUE(outer.running());
  {
    AlertRefreshScope inner(store);
    EXPECT_FALSE(inner.running());
  }
  AlertRefreshScope stillHeld(store);
  EXPECT_FALSE(stillHeld.running());
}

namespace {

// Damage done to a file of records 1..6 before the first full load, then two refreshes.
struct DamageCase {
  const char* name;
  void (*damage)(const fs::path& file);
  std::vector<std::uint32_t> fullLoad;   // held after a full load of the damaged file
  bool appends;                          // records 7 and 8 are appended before the refreshes
  std::vector<std::uint32_t> refreshed;  // held after two refreshes
  bool damaged;                          // the user is told (once)
};

// Frames of the fixture are all the same size (records 1 to 9 have one-digit texts).
std::uint64_t frameSize() {
  std::vector<std::uint8_t> frame;
  encodeAlertFrame(alert_testing::numberedAlert(1), &frame);
  return frame.size();
}

void patch(const fs::path& file, std::uint64_t offset, std::uint32_t value) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
  f.write(bytes, 4);
}

const DamageCase kDamages[] = {
    // Frame 3's leading length differs from its trailing one.
    {"lengths differ", [](const fs::path& f) { patch(f, 2 * frameSize(), 7); }, {6, 5, 4}, true, {8, 7, 6, 5, 4}, true},
    // The last record is cut short: nothing before it can be told from the end, until the analysis service's next
    // append cuts the torn frame off.
    {"record cut at the end", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 5); }, {}, false, {}, true},
    {"record cut, then appended to",
     [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 5); },
     {},
     true,
     {8, 7, 5, 4, 3, 2, 1},
     false},
    // Frame 4's set count claims more ids than the record has bytes.
    {"count beyond the bytes left",
     [](const fs::path& f) {
       // The set count follows the texts: find it from the end of the record, before the values (4 + 3 * 16)
       // and the one set (4 + 2 * 8 + 4 + 8).
       patch(f, 4 * frameSize() - 4 - (4 + 3 * 16) - (4 + 2 * 8 + 4 + 8) - 4, 0x7FFFFFFF);
     },
     {6, 5},
     true,
     {8, 7, 6, 5},
     true},
    // Another file put in its place: the same six records, as if re-created with the same alerts.
    {"file replaced",
     [](const fs::path& f) {
       const auto copy = f.string() + ".new";
       fs::copy_file(f, copy);
       fs::rename(copy, f);
     },
     {6, 5, 4, 3, 2, 1},
     true,
     {8, 7, 6, 5, 4, 3, 2, 1},
     false},
};

}  // namespace

TEST(AlertStore, DamagedFileShowsTheReadableRecordsAndSaysSoOnce) {
  for (const auto& c : kDamages) {
    SCOPED_TRACE(c.name);
    AlertMachine machine;
    machine.append(1, 6);
    c.damage(machine.file());
    AlertStore store;
    const auto full = store.loadMessages();
    EXPECT_EQ(numbersOf(store.loadedMessages()), c.fullLoad);
    if (c.appends) machine.append(7, 8);
    const auto first = store.loadNewMessages();
    const auto second = store.loadNewMessages();
    EXPECT_EQ(numbersOf(store.loadedMessages()), c.refreshed);
    int notices = 0;
    for (const auto* o : {&full, &first, &second}) notices += store.takeDamageNotice(*o) ? 1 : 0;
    EXPECT_EQ(notices, c.damaged ? 1 : 0);
    EXPECT_FALSE(store.takeDamageNotice(store.loadMessages()));
  }
}

TEST(AlertStore, AFrameStillBeingWrittenIsNoDamage) {
  AlertMachine machine;
  machine.append(1, 3);
  std::vector<std::uint8_t> frame;
  encodeAlertFrame(alert_testing::numberedAlert(4), &frame);
  {
    std::ofstream out(machine.file(), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size() / 2));
  }
  AlertStore store;
  const auto full = store.loadMessages();
  EXPECT_FALSE(full.damaged);
  {
    std::ofstream out(machine.file(), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(frame.data()) + frame.size() / 2,
              static_cast<std::streamsize>(frame.size() - frame.size() / 2));
  }
  const auto refresh = store.loadNewMessages();
  EXPECT_FALSE(refresh.damaged);
  EXPECT_EQ(numbersOf(store.loadedMessages()), range(4, 1));
}
