// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "link/pauses.h"

#include "os/timing.h"

namespace {

constexpr std::uint64_t ms(std::uint64_t n) { return n * PAUSE_NS_PER_MS; }
constexpr std::uint64_t us(std::uint64_t n) { return n * 1000; }

// In the order of the Pause names.
constexpr Timing STANDARD = {
    {ms(2), ms(20), ms(20), ms(250), ms(250), ms(250), ms(20), ms(20), ms(20)}};
constexpr Timing FAST = {{us(5), ms(5), ms(12), ms(12), ms(50), ms(20), ms(20), ms(20), ms(20)}};

Timing in_use = STANDARD;

} // namespace

const Timing& standard_timing() { return STANDARD; }

const Timing& fast_timing() { return FAST; }

void use_timing(const Timing& timing) { in_use = timing; }

const Timing& timing_in_use() { return in_use; }

void wait_for(Pause p) { pause_ns(in_use[p]); }
