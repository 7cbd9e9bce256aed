// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/step_helpers.h"

#include "link/pauses.h"
#include "link/serial_protocol.h"

std::uint16_t read_cell(std::uint8_t read_command)
{
    send_command(read_command);
    return receive_data();
}

std::uint16_t program_and_read_back(std::uint8_t read_command)
{
    send_command(CMD_BEGIN_PROGRAMMING);
    wait_for(read_command == CMD_READ_EEPROM_DATA ? Pause::eeprom_write : Pause::flash_write);
    return read_cell(read_command);
}

namespace {

std::uint16_t program_and_read_back_configuration()
{
    return program_and_read_back(CMD_READ_PROGRAM_DATA) & CONFIG_WRITTEN_BITS;
}

} // namespace

void program_and_verify_configuration(std::uint16_t cfg)
{
    const std::uint16_t read = program_and_read_back_configuration();
    if (read != cfg) {
        fail_verify({CellKind::configuration, CONFIG_ADDRESS}, cfg, read);
    }
}

bool configuration_verifies(std::uint16_t cfg)
{
    return program_and_read_back_configuration() == cfg;
}
