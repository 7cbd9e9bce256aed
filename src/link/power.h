// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer's two defined states: off, and the chip freshly in programming mode.
#pragma once

// Every line idle and both supplies off. Valid in any state, any number of times.
void programmer_off();

// Power-cycles the chip into programming mode: supplies off for 20 ms, clock and data low,
// then VPP and VDD on. The chip starts at address 0 of program memory.
void enter_program_mode();

// From the programmer off: VPP and VDD as given, the clock and data low, held for a meter at
// the socket until programmer_off. The chip is not meant to be in the socket.
void hold_supplies(bool vpp_on, bool vdd_on);

// True from the end of programmer_off until the next enter_program_mode, the only way the
// supplies come on again.
bool programmer_is_off();

// Registers a leaving hook that switches the programmer off on any way out that does not
// find it off already (a failure that forgot to, an unexpected exit), so the chip is never
// left powered. Exits that follow programmer_off make no further port access.
void switch_off_on_every_way_out();
