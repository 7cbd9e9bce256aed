// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Programming-mode cycles and the walk of the chip's address counter.
//
// The chip's address counter moves only three ways: a new cycle (program address 0), Load
// Configuration (0x2000) and Increment Address (plus one). These follow it, so a step names
// the address it wants and the walk there is written once.
#pragma once

#include "link/pauses.h"

#include <cstdint>

// programmer_off, the `off` pause, enter_program_mode, then the `settle` pause; the chip is
// at address 0 of a fresh cycle.
void power_cycle(Pause off, Pause settle);
// The same with no pause after the supplies come on.
void power_cycle(Pause off);
// enter_program_mode alone: the supplies go off for their reset pause and come back on.
void enter_cycle();

// Load Configuration with `word` as its data: the address moves to 0x2000 and the word goes
// into the write latch (it is written only by a Begin Programming that follows).
void enter_configuration_space(std::uint16_t word);
// Increment Address once.
void next_address();
// Increment Address until the counter stands at `address`, which lies ahead of it in the
// same space (program memory from a new cycle, configuration space after Load
// Configuration).
void walk_to(std::uint16_t address);
