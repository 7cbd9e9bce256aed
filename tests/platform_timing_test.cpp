// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// pause_ms on the host's clock: never shorter than the PC timer's count asks for, the
// shortest pause short but not zero, and no pause much longer than asked.
#include "platform/clock.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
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

} // namespace
