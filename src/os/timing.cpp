// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/timing.h"

#include "os/clock.h"

void pause_ns(std::uint64_t ns)
{
    Clock& clock = current_clock();
    clock.wait_until(clock.now_ns() + ns);
}

// The constant is 64 bits wide, so even n = 65535 gives 65524973145 ns without overflow.
void pause_ms(std::uint16_t n) { pause_ns(n == 0 ? SHORTEST_PAUSE_NS : n * PAUSE_NS_PER_MS); }

void shortest_pause() { pause_ns(SHORTEST_PAUSE_NS); }
