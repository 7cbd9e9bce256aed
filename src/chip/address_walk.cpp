// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/address_walk.h"

#include "image/chip_table.h"
#include "link/power.h"
#include "link/serial_protocol.h"

namespace {

std::uint16_t address_counter = 0;

} // namespace

void enter_cycle()
{
    enter_program_mode();
    address_counter = 0;
}

void power_cycle(Pause off)
{
    programmer_off();
    wait_for(off);
    enter_cycle();
}

void power_cycle(Pause off, Pause settle)
{
    power_cycle(off);
    wait_for(settle);
}

void enter_configuration_space(std::uint16_t word)
{
    send_command(CMD_LOAD_CONFIG);
    send_data(word);
    address_counter = USER_ID_ADDRESS;
}

void next_address()
{
    send_command(CMD_INCREMENT_ADDRESS);
    ++address_counter;
}

void walk_to(std::uint16_t address)
{
    while (address_counter < address) {
        next_address();
    }
}
