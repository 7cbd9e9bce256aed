// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Timing service: a monotonic clock in nanoseconds and a wait until a point on it.
//
// The real clock sleeps most of a long wait and spins the rest; the simulated programmer's
// virtual clock jumps straight to the deadline. Nothing above os/ knows which one
// runs.
#pragma once

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_ns() = 0;
    // Returns once now_ns() >= deadline_ns, never earlier.
    virtual void wait_until(std::uint64_t deadline_ns) = 0;
};

// The host's monotonic clock (CLOCK_MONOTONIC).
Clock& real_clock();

// The real clock's time in seconds, and the seconds since `start`, a time that
// monotonic_seconds gave: for how long a chip's run took in real time, whatever clock the
// run's pauses go by.
double monotonic_seconds();
double seconds_since(double start);

void install_clock(Clock* clock);
Clock& current_clock();

// From now on the real clock sleeps at least once every `longest_ns` of waiting, however
// short the pauses it is given; 0 (the default) leaves the short pauses to spin.
void limit_spinning(std::uint64_t longest_ns);
