/*
 * Checks the progress value that one thread reports and another reads, together with the gate that
 * can hold the reporting thread inside setProgress. A closed gate parks the writer until openGate
 * or cancel releases it, and a parked writer must not block readers. The gate tests close the gate
 * before starting the writer and wait for parkedThreads to reach 1, since thread timing alone
 * guarantees no order.
 */
#include "shared/progress_indicator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "test_support.h"

namespace {

using testing_support::eventually;

TEST(ProgressIndicator, AcceptsOnlyTheUnitInterval) {
  struct Case {
    double value;
    bool accepted;
  };
  // NaN compares false with everything, so a check for "below 0 or above 1" alone would let it
  // through.
  const Case cases[] = {{0.5, true},
                        {1.0, true},
                        {0.0, true},
                        {1.0000001, false},
                        {-0.1, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false},
                        {-0.0, true}};
  ProgressIndicator progress;
  double value = -1;
  ASSERT_TRUE(progress.getProgress(&value));
  EXPECT_EQ(value, 0.0);
  double expected = 0.0;
  for (const auto& c : cases) {
    EXPECT_EQ(progress.setProgress(c.value), c.accepted) << c.value;
    // A refused value must leave the last accepted one in place, so the expectation moves only on
    // acceptance.
    if (c.accepted) expected = c.value;
    ASSERT_TRUE(progress.getProgress(&value));
    EXPECT_EQ(value, expected) << c.value;
  }
  EXPECT_FALSE(progress.getProgress(nullptr));
}

TEST(ProgressIndicator, ParkedWriterHoldsNoLock) {
  ProgressIndicator progress;
  progress.closeGate();
  std::atomic<bool> writerDone{false};
  std::atomic<bool> writerResult{false};
  std::thread writer([&] {
    writerResult = progress.setProgress(0.5);
    writerDone = true;
  });
  ASSERT_TRUE(eventually([&] { return progress.parkedThreads() == 1; }));
  EXPECT_FALSE(writerDone);

  // Read from a third thread, so a lock held by the parked writer shows as a reader that never finishes.
  std::atomic<bool> readerDone{false};
  double seen = -1;
  std::thread reader([&] {
    progress.getProgress(&seen);
    readerDone = true;
  });
  // The result is kept instead of asserted: returning here would destroy joinable threads, which
  // ends the program.
  const bool readerFinished = eventually([&] { return readerDone.load(); });
  EXPECT_TRUE(readerFinished);
  EXPECT_TRUE(progress.gateClosed());

  progress.openGate();
  writer.join();
  reader.join();
  EXPECT_TRUE(writerResult);
  // The reader finished while the writer was still parked, so 0.5 was stored before the writer
  // stopped at the gate.
  EXPECT_EQ(seen, 0.5);
  EXPECT_EQ(progress.parkedThreads(), 0);
  // An open gate lets every report through.
  EXPECT_TRUE(progress.setProgress(0.75));
}

TEST(ProgressIndicator, CancelOpensTheGateForGood) {
  ProgressIndicator progress;
  progress.closeGate();
  std::thread writer([&] { progress.setProgress(0.9); });
  ASSERT_TRUE(eventually([&] { return progress.parkedThreads() == 1; }));
  progress.cancel();
  writer.join();
  EXPECT_TRUE(progress.cancelled());
  // After a cancel, closing has no effect. Otherwise the setProgress call below would park the
  // test's own thread with nobody left to release it.
  progress.closeGate();
  EXPECT_FALSE(progress.gateClosed());
  EXPECT_TRUE(progress.setProgress(1.0));
}

TEST(ProgressIndicator, ReaderSeesOnlyValuesThatWereSet) {
  ProgressIndicator progress;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) progress.setProgress((i % 2) != 0 ? 1.0 / 3.0 : 2.0 / 3.0);
  });
  for (int i = 0; i < 100000; ++i) {
    double value = -1;
    ASSERT_TRUE(progress.getProgress(&value));
    // 0.0 is allowed because the reader may run before the first report.
    ASSERT_TRUE(value == 0.0 || value == 1.0 / 3.0 || value == 2.0 / 3.0) << value;
  }
  stop = true;
  writer.join();
}

}  // namespace
