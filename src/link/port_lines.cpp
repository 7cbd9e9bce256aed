// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "link/port_lines.h"

BoardLevels line_levels = BOARD_OFF;

namespace {

bool touched = false;

void change(BoardLine line)
{
    touched = true;
    port_change({line, line_levels});
}

} // namespace

void clock_low()
{
    line_levels.clock = false;
    change(BoardLine::clock);
}

void clock_high()
{
    line_levels.clock = true;
    change(BoardLine::clock);
}

void data_low()
{
    line_levels.data_out = false;
    change(BoardLine::data_out);
}

void data_high()
{
    line_levels.data_out = true;
    change(BoardLine::data_out);
}

// Sending drives the data line low at once; receiving releases it (the PC's output high, the
// line to the pull-up and the chip).
void send_mode()
{
    line_levels.data_out = false;
    line_levels.sending = true;
    change(BoardLine::direction);
}

void receive_mode()
{
    line_levels.data_out = true;
    line_levels.sending = false;
    change(BoardLine::direction);
}

// VPP switches one change before VDD: on the way up the chip sees MCLR at programming
// voltage no later than its supply, which is what puts it into programming mode instead of
// running the code it holds.
void supplies_on() { switch_supplies(true, true); }

void supplies_off() { switch_supplies(false, false); }

void switch_supplies(bool vpp_on, bool vdd_on)
{
    line_levels.vpp_on = vpp_on;
    change(BoardLine::vpp);
    line_levels.vdd_on = vdd_on;
    change(BoardLine::vdd);
}

std::uint8_t read_data_line() { return port_read_data_in() ? 1 : 0; }

void sample_data_line() { port_request_sample(); }

std::uint8_t take_data_line() { return port_take_sample() ? 1 : 0; }

bool lines_touched() { return touched; }
