// The system's private random numbers: 15-bit values drawn by the classic C library generator
// (x = x * 214013 + 2531011, value (x >> 16) & 0x7fff), so identifiers keep the ranges they were designed for and
// a seeded sequence repeats exactly in tests. Nothing in the system calls rand or srand.
// One generator per process, shared by every thread; each call is atomic.
#pragma once

#include <cstdint>

// The next value, 0..32767. The first call of a process that never seeded seeds from the clock.
int random15();

// Restarts the sequence from `seed`; the same seed gives the same sequence.
void seedRandom(uint32_t seed);
