// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// pause_ms: the one way the program waits.
#pragma once

#include <cstdint>

// The PC interval timer counts at 1.193182 MHz and a millisecond of pause is 1193 of its
// counts, so a pause of n is n * 999 847 ns (rounded down to the nanosecond).
constexpr std::uint64_t PAUSE_NS_PER_MS = 999847;
static_assert(PAUSE_NS_PER_MS == 1193 * 1000000000ull / 1193182, "1193 counts at 1.193182 MHz");
// The settling time between two line changes: 1 us, short against a millisecond but never
// zero, as the chip needs at least that between a command and its data.
constexpr std::uint64_t SHORTEST_PAUSE_NS = 1000;

// A pause of n milliseconds of the PC timer; pause_ms(0) is the shortest pause.
void pause_ms(std::uint16_t n);

// The shortest pause, SHORTEST_PAUSE_NS: the settling time between line changes.
void shortest_pause();

// A pause of `ns` nanoseconds on the same clock; pause_ms(n) for n > 0 is
// pause_ns(n * PAUSE_NS_PER_MS).
void pause_ns(std::uint64_t ns);
