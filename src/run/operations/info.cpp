// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --info: the chip named, its calibration, CRC-32, checksum, user IDs and configuration word shown;
// nothing is written.
#include "chip/chip_calibration.h"
#include "chip/read_calibration.h"
#include "chip/read_configuration_space.h"
#include "chip/step_helpers.h"
#include "os/console.h"
#include "os/printable.h"
#include "run/calibration/guard.h"
#include "run/calibration/record.h"
#include "run/operations/chip_reading.h"
#include "run/operations/operations.h"
#include "run/session.h"
#include "run/summary.h"

#include <algorithm>
#include <iterator>
#include <string>

void run_info(const CommandLine& line)
{
    open_session();
    reach_chip(line);
    // The program run's own calibration read, with its two lines.
    read_calibration();
    // Program memory and the EEPROM are read for the CRC-32 and the checksum alone: on a chip
    // whose protection hides program memory, neither is.
    const ChipContents contents = read_chip_for_sums(read_configuration_space());
    leave_chip();

    if (!contents.has_program) {
        console_print("Program memory is code protected: the OSCCAL word reads as zeros.\r\n");
    } else {
        // The warning --erase and the program run give, with the command that writes the
        // recorded value back.
        warn_of_a_lost_osccal(Operation::program, nullptr, "");
    }
    console_print("                 Chip CRC-32: %s\r\n", chip_crc_text(contents).c_str());
    console_print("               Chip checksum: %s\r\n", chip_checksum_text(contents).c_str());
    print_user_ids_and_configuration(contents.user_ids, contents.config, true);
    // What earlier erases of a chip like this one found: a lost calibration can be given back
    // from it. Many chips share a device ID and user IDs, so every value found is shown.
    const ChipCalibration& chip = chip_calibration;
    const std::string match = recorded_chip_text(chip.device_word, chip.user_ids);
    const RecordedCalibration recorded = find_recorded_calibration(chip.device_word, chip.user_ids);
    if (!recorded.unreadable.empty()) {
        console_print("The calibration record cannot be read: %s.\r\n",
                      printable(recorded.unreadable).c_str());
    } else if (recorded.osccal_values.empty()) {
        console_print("No calibration recorded for %s.\r\n", match.c_str());
    } else {
        console_print("Calibration recorded for %s, newest first:\r\n", match.c_str());
        for (const RecordedValue& value : recorded.osccal_values) {
            console_print("  OSCCAL 0x%04X, bandgap %u: %s\r\n", unsigned(value.osccal),
                          value.bandgap, recorded_origin(value).c_str());
        }
    }
    const bool erased_ids = std::all_of(std::begin(chip.user_ids), std::end(chip.user_ids),
                                        [](std::uint16_t id) { return id == ERASED_WORD; });
    if (erased_ids && !recorded.osccal_values.empty()) {
        console_print("Every erased chip has these user IDs: the values may be other chips'.\r\n");
    }
    tell_recorded_bandgap(Operation::program, nullptr, "");
    end_session(line, 0);
}
