// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/clock.h"

#include <cerrno>
#include <ctime>

namespace {

// A sleep ends late by the scheduler's wake-up latency: tens of microseconds for a short
// sleep, but a long one on an idle or virtualised CPU (deep idle states, a host that
// deschedules the vCPU) now and then wakes close to a millisecond late. So a pause sleeps in
// two stages: a long sleep to COARSE_MARGIN_NS before the deadline, whose late wake-up is
// absorbed by the margin, then a short sleep to SPIN_MARGIN_NS before it, which wakes
// promptly, and spins the rest. Even a 2 ms pause spends most of its time asleep. Those
// sleeps are also what makes it safe to run at real-time priority (os/scheduling.cpp):
// a pause that spun whole would keep every other process of its core waiting.
constexpr std::uint64_t COARSE_MARGIN_NS = 1000000;
constexpr std::uint64_t SPIN_MARGIN_NS = 200000;

void sleep_until_ns(std::uint64_t wake_ns)
{
    timespec ts{};
    ts.tv_sec = time_t(wake_ns / 1000000000u);
    ts.tv_nsec = long(wake_ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

std::uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

// The short sleep that breaks a long run of spinning pauses: long enough that the scheduler
// runs whatever waits on this core, short against the 10 ms between two of them.
constexpr std::uint64_t BREAK_NS = 50000;

class RealClock final : public Clock {
public:
    std::uint64_t now_ns() override { return monotonic_ns(); }

    void wait_until(std::uint64_t deadline_ns) override
    {
        // A stretch of short pauses (a frame's bits, an address walk on the fast timing)
        // spins without end; a sleep now and then hands the core over. Pauses only get
        // longer by it, which the chip never minds.
        if (longest_spin_ns != 0 && monotonic_ns() - last_sleep_ns >= longest_spin_ns) {
            sleep_until_ns(monotonic_ns() + BREAK_NS);
            last_sleep_ns = monotonic_ns();
        }
        if (deadline_ns > monotonic_ns() + COARSE_MARGIN_NS + SPIN_MARGIN_NS) {
            sleep_until_ns(deadline_ns - COARSE_MARGIN_NS);
        }
        if (deadline_ns > monotonic_ns() + SPIN_MARGIN_NS) {
            sleep_until_ns(deadline_ns - SPIN_MARGIN_NS);
            last_sleep_ns = monotonic_ns();
        }
        while (monotonic_ns() < deadline_ns) {
        }
    }

    std::uint64_t longest_spin_ns = 0;
    std::uint64_t last_sleep_ns = 0;
};

RealClock the_real_clock;
Clock* installed = &the_real_clock;

} // namespace

Clock& real_clock() { return the_real_clock; }

void install_clock(Clock* clock) { installed = clock != nullptr ? clock : &the_real_clock; }

Clock& current_clock() { return *installed; }

void limit_spinning(std::uint64_t longest_ns)
{
    the_real_clock.longest_spin_ns = longest_ns;
    the_real_clock.last_sleep_ns = monotonic_ns();
}

double monotonic_seconds() { return double(real_clock().now_ns()) / 1e9; }

double seconds_since(double start) { return monotonic_seconds() - start; }
