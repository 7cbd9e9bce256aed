// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer's lines, one change to the port a line operation.
//
// The line driver holds the levels it means the board's functions to have (line_levels) and
// hands each operation's change to the port with the levels after it, whether or not they
// changed: how the change reaches the board (a register write, a GPIO ioctl, a byte in a USB
// transfer) is the backend's business.
#pragma once

#include "port/port.h"

#include <cstdint>

extern BoardLevels line_levels;

void clock_low();
void clock_high();
void data_low();
void data_high();
void send_mode();
void receive_mode();
void supplies_on();
void supplies_off();
// Each supply on its own, for a meter at the socket: VPP (pin 16) first, then VDD (pin 2).
void switch_supplies(bool vpp_on, bool vdd_on);
std::uint8_t read_data_line();
// Asks for the data line's level at this point of the line changes, to be taken in order
// with take_data_line: a frame's bits go out before the first is taken.
void sample_data_line();
std::uint8_t take_data_line();

// True once any line operation has gone to the port.
bool lines_touched();
