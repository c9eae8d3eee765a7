/*
 * Checks that random15() and seedRandom() give known numbers for a given seed, stay within 15 bits
 * and lose no draw between threads. The generator's state is shared by threads, so the tests that
 * compare exact values seed it first. The range test takes whatever state it finds.
 */
#include "shared/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(RandomSource, SeededSequenceIsTheClassicOne) {
  seedRandom(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (const int e : expected) EXPECT_EQ(random15(), e);
  seedRandom(1);
  EXPECT_EQ(random15(), 41) << "seeding again restarts the sequence";
  seedRandom(0);
  EXPECT_EQ(random15(), 38);
  EXPECT_EQ(random15(), 7719);
}

TEST(RandomSource, UnseededValuesStayIn15Bits) {
  int lowest = 1 << 20, highest = -1;
  for (int i = 0; i < 100000; ++i) {
    const int v = random15();
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_GE(lowest, 0);
  EXPECT_LE(highest, 32767);
  EXPECT_GT(highest, 30000);
}

TEST(RandomSource, ThreadsShareOneSequenceWithoutLosingDraws) {
  constexpr int kThreads = 8, kEach = 5000;
  seedRandom(12345);
  std::vector<int> single(kThreads * kEach);
  for (auto& v : single) v = random15();

  seedRandom(12345);
  std::vector<std::vector<int>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(random15());
    });
  }
  for (auto& t : threads) t.join();
  std::vector<int> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::sort(all.begin(), all.end());
  // The scheduler decides which thread gets which draw, so only the sorted 40000 values can be
  // compared. Two threads taking the same step would show up as a duplicate.
  std::sort(single.begin(), single.end());
  EXPECT_EQ(all, single) << "every draw is one step of the one sequence";
}

}  // namespace
