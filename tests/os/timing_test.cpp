// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// pause_ms on the host's clock: never shorter than the PC timer's count asks for, the
// shortest pause short but not zero, and no pause much longer than asked. A run of short
// pauses at real-time priority hands the core over now and then.
#include "os/clock.h"
#include "os/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <vector>

namespace {

// How long this thread has been ready to run but waiting for a CPU, in ns (the second
// figure of its schedstat). On a loaded machine a pause ends late by that much through no
// fault of its own.
std::uint64_t waited_for_a_cpu_ns()
{
    std::ifstream in("/proc/thread-self/schedstat");
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    in >> running >> waiting;
    return waiting;
}

TEST(PauseMs, NeverReturnsEarlyAndEndsCloseToTheDeadline)
{
    install_clock(nullptr);
    Clock& clock = real_clock();
    for (const std::uint16_t n : {0, 1, 2, 20}) {
        const std::uint64_t least = n == 0 ? SHORTEST_PAUSE_NS : n * PAUSE_NS_PER_MS;
        std::vector<std::uint64_t> took;
        std::vector<std::uint64_t> own; // less the time spent waiting for a CPU
        for (int i = 0; i < (n < 20 ? 200 : 10); ++i) {
            const std::uint64_t waited = waited_for_a_cpu_ns();
            const std::uint64_t start = clock.now_ns();
            pause_ms(n);
            took.push_back(clock.now_ns() - start);
            own.push_back(took.back() - std::min(took.back(), waited_for_a_cpu_ns() - waited));
        }
        EXPECT_GE(*std::min_element(took.begin(), took.end()), least) << "pause_ms(" << n << ")";
        // A sleep that wakes late on an idle or virtualised CPU stays within the margin; a
        // pause that oversleeps its deadline by milliseconds does not.
        std::sort(own.begin(), own.end());
        EXPECT_LT(own[own.size() / 2], least + 2000000) << "pause_ms(" << n << ")";
    }
}

// Times this thread went to sleep by itself. Being preempted on a loaded machine counts
// elsewhere (ru_nivcsw), so the figure only grows by the thread's own sleeps.
long own_sleeps()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

std::uint64_t thread_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

// The sleeps of 20 ms of 1 us pauses, the 20 ms counted in this thread's own CPU time: a
// thread that spins for 1 ms of CPU has spent at least 1 ms of the monotonic clock too,
// however long a loaded machine kept it off its core, so the limit owes a sleep for each.
long sleeps_in_short_pauses()
{
    Clock& clock = real_clock();
    const long before = own_sleeps();
    const std::uint64_t until = thread_cpu_ns() + 20000000;
    while (thread_cpu_ns() < until) {
        clock.wait_until(clock.now_ns() + 1000);
    }
    return own_sleeps() - before;
}

TEST(LimitSpinning, AStretchOfShortPausesSleepsOnceEveryLimit)
{
    install_clock(nullptr);
    limit_spinning(1000000);
    const long limited = sleeps_in_short_pauses();
    limit_spinning(0);
    const long unlimited = sleeps_in_short_pauses();
    // About 20 with the limit. A few may not sleep: a thread preempted just before its break
    // reaches the call with the wake-up time already past.
    EXPECT_GE(limited, 10);
    // Without it a 1 us pause never sleeps: it is far below the sleeping margins.
    EXPECT_LE(unlimited, 2);
}

} // namespace
