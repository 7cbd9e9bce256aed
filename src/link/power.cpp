// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "link/power.h"

#include "link/pauses.h"
#include "link/port_lines.h"
#include "os/process.h"
#include "port/port.h"

namespace {

bool known_off = false;

void switch_off_if_left_on()
{
    if (lines_touched() && !known_off) {
        port_discard_queued();
        programmer_off();
    }
}

} // namespace

void programmer_off()
{
    known_off = false;
    clock_low();
    data_low();
    send_mode();
    supplies_off();
    port_flush();
    known_off = true;
    release_stops();
}

// The chip enters programming mode only when VPP rises no later than VDD while clock and
// data are low; the pause with both supplies off lets the chip's supply fall and reset it
// whatever state it was in.
void enter_program_mode()
{
    // A suspended job must not leave VPP and VDD on: a stop waits until the chip is off.
    hold_stops();
    known_off = false;
    supplies_off();
    wait_for(Pause::supplies_off);
    clock_low();
    data_low();
    supplies_on();
}

void hold_supplies(bool vpp_on, bool vdd_on)
{
    programmer_off();
    hold_stops();
    known_off = false;
    switch_supplies(vpp_on, vdd_on);
    port_flush(); // held for a meter: the levels must be on the pins before it reads them
}

bool programmer_is_off() { return known_off; }

void switch_off_on_every_way_out() { at_leaving(switch_off_if_left_on); }
