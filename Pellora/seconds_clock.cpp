/*
 * Cuts the steady clock's reading down to whole seconds: 12.9 s gives 12.
 */
#include "Pellora/seconds_clock.h"

#include <chrono>

std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
