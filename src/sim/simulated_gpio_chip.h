// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A simulated GPIO chip in front of the simulated programmer, for VIZEZORO_PORT=gpio:sim: the
// GPIO line backend runs on it exactly as on a real chip, through the same system calls.
//
// The chip answers the GPIO character device's ioctls (chip info, one line request, line
// values) and is wired to the simulated board pin by pin as VIZEZORO_GPIO_LINES describes
// the board's wiring: the line of each pin drives that pin (or, for pin 11, reads it), through
// an inverting buffer where the wiring marks the line with '!'. A line requested active-low
// is inverted as the kernel inverts it, and a request is refused where the kernel refuses it
// (flags it does not know or that contradict one another, padding that is not zero). Each value
// change or read is one access of the simulated board, as a register access of the simulated port
// is, so a run on it has the timing, trace and chip of the same run on VIZEZORO_PORT=sim.
#pragma once

// Starts the simulated programmer (see start_simulated_programmer) and routes the port
// system calls on the returned path to the simulated chip; every other path and descriptor
// goes to the system as before.
const char* attach_simulated_gpio_chip();
