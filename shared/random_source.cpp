/*
 * Steps one mutex-guarded 32-bit state per draw, which the clock seeds on the first draw unless
 * seedRandom ran before.
 */
#include "shared/random_source.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

namespace {

std::mutex stateMutex;
uint32_t state = 0;
// A separate flag, because 0 is a valid seed.
bool seeded = false;

uint32_t clockSeed() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                     std::chrono::system_clock::now().time_since_epoch().count();
  // The pid keeps two processes started in the same instant apart.
  return static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32) ^ (static_cast<uint32_t>(getpid()) << 16);
}

}  // namespace

void seedRandom(uint32_t seed) {
  std::lock_guard lock(stateMutex);
  state = seed;
  seeded = true;
}

int random15() {
  std::lock_guard lock(stateMutex);
  if (!seeded) {
    state = clockSeed();
    seeded = true;
  }
  // Unsigned arithmetic wraps modulo 2^32; seed 1 gives state 2745024, so the first draw is 41.
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7fff);
}
