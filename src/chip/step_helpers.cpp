// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/step_helpers.h"

#include "chip/chip_calibration.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/console.h"
#include "os/process.h"

#include <csignal>
#include <cstdio>

namespace {

std::uint16_t address_counter = 0;

char failed_at[48] = "";
volatile std::sig_atomic_t has_failed = 0;
Cell last_failed{CellKind::program_word, 0};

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

void fail_verify(Cell cell, unsigned wrote, unsigned verified)
{
    last_failed = cell;
    has_failed = 1;
    const unsigned address = cell.address;
    switch (cell.kind) {
    case CellKind::program_word:
        console_print_failure("\r\nFailed! Wrote %04X, Verified as %04X!\r\n", wrote, verified);
        std::snprintf(failed_at, sizeof failed_at, "program word 0x%03X", address);
        break;
    case CellKind::eeprom_byte:
        console_print_failure("\r\nData Failed! Wrote %02X, Verified as %02X!\r\n", wrote,
                              verified);
        std::snprintf(failed_at, sizeof failed_at, "EEPROM byte 0x%02X", address);
        break;
    case CellKind::user_id:
        console_print_failure("\r\nID %u Failed! Wrote %04X, Verified as %04X!\r\n",
                              address - USER_ID_ADDRESS, wrote, verified);
        std::snprintf(failed_at, sizeof failed_at, "user ID %u (0x%04X)", address - USER_ID_ADDRESS,
                      address);
        break;
    case CellKind::configuration:
        console_print_failure("\r\nConfiguration Failed! Wrote %04X, Verified as %04X!\r\n", wrote,
                              verified);
        std::snprintf(failed_at, sizeof failed_at, "the configuration word (0x%04X)", address);
        break;
    case CellKind::osccal:
        console_print_failure("\r\nOSCCAL Failed! Wrote %04X, Verified as %04X!\r\n", wrote,
                              verified);
        std::snprintf(failed_at, sizeof failed_at, "the OSCCAL word (0x%03X)", address);
        break;
    }
    programmer_off();
    leave_process(1);
}

const char* failure_location() { return failed_at; }

bool failed_cell(Cell& cell)
{
    if (has_failed == 0) {
        return false;
    }
    cell = last_failed;
    return true;
}

std::uint16_t configuration_word() { return configuration_word(image_config_word()); }

std::uint16_t configuration_word(std::uint16_t image_word)
{
    return std::uint16_t(((image_word & 0x0FFFu) | chip_calibration.bandgap_bits) &
                         CONFIG_WRITTEN_BITS);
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
