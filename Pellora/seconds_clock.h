// The clock the notification throttles run on: whole seconds of a steady clock, so that setting the wall clock
// back or forward never holds notifications back for hours nor lets a burst through. The dispatcher and the
// senders take it as a function, so tests drive them with a clock of their own. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>

using SecondsClock = std::function<std::int64_t()>;

// Whole seconds of the steady clock (CLOCK_MONOTONIC); only differences between two readings mean anything.
std::int64_t steadySeconds();
