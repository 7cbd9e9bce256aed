// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "link/pauses.h"

#include "os/timing.h"
#include "port/port.h"

namespace {

constexpr std::uint64_t ms(std::uint64_t n) { return n * PAUSE_NS_PER_MS; }
constexpr std::uint64_t us(std::uint64_t n) { return n * 1000; }

constexpr Timing STANDARD = {
    .after_frame = ms(2),
    .flash_write = ms(20),
    .eeprom_write = ms(20),
    .bulk_erase = ms(250),
    .cycle_off = ms(250),
    .cycle_settle = ms(250),
    .reentry_off = ms(20),
    .reentry_settle = ms(20),
    .supplies_off = ms(20),
};

// The writes and erases wait the chip's own maxima over the whole voltage and temperature range
// of programming, in real microseconds rather than the PC timer's milliseconds, so that none is
// short of them by the timer's 0.015 %. Every word and byte is read back right after its
// write, so a chip slower than its data sheet fails at that word instead of being left wrong.
// The frame and supply pauses are the board's, and keep their margins.
constexpr Timing FAST = {
    .after_frame = us(5),
    .flash_write = us(2500),
    .eeprom_write = us(6000),
    .bulk_erase = us(8000),
    .cycle_off = ms(50),
    .cycle_settle = ms(20),
    .reentry_off = ms(20),
    .reentry_settle = ms(20),
    .supplies_off = ms(20),
};

// A field left out of a designated initializer would be 0: a pause the chip never gets.
constexpr bool every_pause_set(const Timing& timing)
{
    for (std::size_t p = 0; p < PAUSE_COUNT; ++p) {
        if (timing[Pause(p)] == 0) {
            return false;
        }
    }
    return true;
}
static_assert(every_pause_set(STANDARD) && every_pause_set(FAST), "every pause has a length");

Timing in_use = STANDARD;

} // namespace

const Timing& standard_timing() { return STANDARD; }

const Timing& fast_timing() { return FAST; }

void use_timing(const Timing& timing) { in_use = timing; }

const Timing& timing_in_use() { return in_use; }

void wait_for(Pause p) { port_pause(in_use[p]); }
