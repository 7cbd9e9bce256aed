// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --blank-check: is the chip as a bulk erase leaves it, its calibration aside?
#include "chip/step_helpers.h"
#include "os/console.h"
#include "run/operations/chip_reading.h"
#include "run/operations/operations.h"
#include "run/session.h"

#include <cstdio>
#include <string>

namespace {

struct Tally {
    int count = 0;
    std::string first;

    void add(const char* format, unsigned address, unsigned value)
    {
        if (count++ == 0) {
            char text[80];
            std::snprintf(text, sizeof text, format, address, value);
            first = text;
        }
    }
};

} // namespace

void run_blank_check(const CommandLine& line)
{
    open_session();
    reach_chip(line);
    const ChipContents chip = read_whole_chip("is not checked");
    leave_chip();

    Tally tally;
    if (chip.has_program) {
        // The OSCCAL word at 0x3FF is the chip's calibration, which an erase keeps.
        for (unsigned a = 0; a + 1 < CHIP_PROGRAM_WORDS; ++a) {
            if (chip.program[a] != ERASED_WORD) {
                tally.add("program 0x%04X reads %04X", a, chip.program[a]);
            }
        }
    }
    for (unsigned k = 0; k < CHIP_USER_IDS; ++k) {
        if (chip.user_ids[k] != ERASED_WORD) {
            tally.add("user ID 0x%04X reads %04X", USER_ID_ADDRESS + k, chip.user_ids[k]);
        }
    }
    if ((chip.config & CONFIG_IMAGE_BITS) != CONFIG_IMAGE_BITS) {
        tally.add("configuration 0x%04X reads %04X", CONFIG_ADDRESS, chip.config);
    }
    if (chip.has_eeprom) {
        for (unsigned i = 0; i < CHIP_EEPROM_BYTES; ++i) {
            if (chip.eeprom[i] != ERASED_BYTE) {
                tally.add("EEPROM 0x%02X reads %02X", i, chip.eeprom[i]);
            }
        }
    }
    if (tally.count == 0) {
        console_print("Chip is blank.\r\n");
        end_session(line, 0);
    }
    console_print("First location not blank: %s.\r\n", tally.first.c_str());
    console_print(tally.count == 1 ? "Chip is not blank: %d location is not blank.\r\n"
                                   : "Chip is not blank: %d locations are not blank.\r\n",
                  tally.count);
    end_session(line, 1);
}
