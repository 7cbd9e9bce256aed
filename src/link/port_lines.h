// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer's lines, one register write per change.
//
// The NOPPP board hangs off the control register (clock, data out, direction, first supply
// switch) and data bit 0 (second supply switch), and answers on the status register's Busy
// input. The control register is never read back: control_shadow holds what it is meant to
// hold, and every change writes the whole shadow.
#pragma once

#include "port/connector_pins.h"

#include <cstdint>

extern std::uint8_t control_shadow;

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

// True once any line operation has written to the port.
bool lines_touched();
