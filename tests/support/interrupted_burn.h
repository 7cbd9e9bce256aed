// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Ctrl-C in the middle of a program burn, in real time, on a port of the tests' choosing:
// what every backend must leave behind, whatever it queues or how it drives its lines.
#pragma once

#include <map>
#include <string>

// Programs examples/blink.hex with `port` (the port's variables: VIZEZORO_PORT and its
// wiring) and sends SIGINT at its second program word. Expects the run to end with status 1
// and say what the chip holds, no violation, every pin of the trace back at the board's off
// levels it started at, and the chip's calibration kept.
void expect_an_interrupt_in_the_burn_leaves_the_board_off(
    const std::map<std::string, std::string>& port);
