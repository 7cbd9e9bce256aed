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
#include "run/production/serial_numbers.h"
#include "run/session.h"
#include "run/summary.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace {

// The recorded calibrations of a chip like this one that --info lists, newest first.
constexpr std::size_t RECORDED_VALUES_SHOWN = 5;

} // namespace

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
    // A chip of a production run carries its serial number: its own line is the one whose
    // number it holds where that line says the number went.
    const ChipCalibration& chip = chip_calibration;
    const std::string match = recorded_chip_text(chip.device_word, chip.user_ids);
    const RecordedCalibration recorded = find_recorded_calibration(
        chip.device_word, chip.user_ids, [&contents](const SerialMark& mark) {
            const std::optional<std::uint64_t> held = serial_number_held(contents, mark);
            return held && *held == mark.number;
        });
    if (recorded.own) {
        const RecordedValue& own = *recorded.own;
        console_print("This chip's own line, by its serial number %s:\r\n  OSCCAL 0x%04X, "
                      "bandgap %u: %s\r\n",
                      serial_mark_text(*own.serial).c_str(), unsigned(own.osccal), own.bandgap,
                      recorded_origin(own).c_str());
    }
    if (!recorded.unreadable.empty()) {
        console_print("The calibration record cannot be read: %s.\r\n",
                      printable(recorded.unreadable).c_str());
    } else if (recorded.osccal_values.empty()) {
        console_print("No calibration recorded for %s.\r\n", match.c_str());
    } else {
        // A production run gives many chips the same user IDs: the newest few values, and
        // where the rest are.
        console_print("Calibration recorded for %s, newest first:\r\n", match.c_str());
        const std::size_t shown = std::min(recorded.osccal_values.size(), RECORDED_VALUES_SHOWN);
        for (std::size_t k = 0; k < shown; ++k) {
            const RecordedValue& value = recorded.osccal_values[k];
            console_print("  OSCCAL 0x%04X, bandgap %u: %s\r\n", unsigned(value.osccal),
                          value.bandgap, recorded_origin(value).c_str());
        }
        if (const std::size_t more = recorded.osccal_values.size() - shown; more > 0) {
            console_print("  and %zu older value%s, in %s.\r\n", more, more == 1 ? "" : "s",
                          printable(calibration_record_path()).c_str());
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
