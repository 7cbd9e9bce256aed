// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/verify_failure.h"

#include "image/chip_table.h"
#include "link/power.h"
#include "os/console.h"
#include "os/process.h"

#include <csignal>
#include <cstdio>

namespace {

char failed_at[48] = "";
volatile std::sig_atomic_t has_failed = 0;
Cell last_failed{CellKind::program_word, 0};

} // namespace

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
