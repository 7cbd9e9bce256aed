// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/calibration/guard.h"

#include "chip/chip_calibration.h"
#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "os/console.h"
#include "os/printable.h"
#include "os/process.h"
#include "run/calibration/record.h"
#include "run/rerun_command.h"
#include "run/session.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// " (the calibration record PATH holds ...)" when there is a record to point to.
std::string record_hint(const char* what)
{
    const std::string path = calibration_record_path();
    return path.empty() ? "" : " (the calibration record " + printable(path) + " " + what + ")";
}

// When the record holds one calibration for a chip like this one: a line naming it and the
// command that writes it (`what` says how the command is meant: "go on with"). Several values
// leave the choice to the operator, who sees them with --info.
void tell_the_recorded_osccal(Operation operation, const CommandLine* line, const std::string& file,
                              const char* what)
{
    const ChipCalibration& chip = chip_calibration;
    const RecordedCalibration recorded = find_recorded_calibration(chip.device_word, chip.user_ids);
    if (recorded.osccal_values.size() != 1) {
        return;
    }
    const RecordedValue& value = recorded.osccal_values.front();
    RerunChanges changes;
    changes.osccal = value.osccal;
    console_print("The calibration record holds one calibration for %s: 0x%04X (%s). If this "
                  "is that chip, %s: %s\r\n",
                  recorded_chip_text(chip.device_word, chip.user_ids).c_str(),
                  unsigned(value.osccal), recorded_origin(value).c_str(), what,
                  rerun_command(operation, line, file, changes).c_str());
}

[[noreturn]] void refuse_before_erase(const EraseContext& erase, const char* why,
                                      bool name_recorded_value = false)
{
    console_print_failure("%s Nothing has been erased or written.\r\n", why);
    console_print_failure(
        "To go on, give the chip's calibration word with --osccal 0x34NN%s%s.\r\n",
        record_hint("holds the values read by earlier runs").c_str(),
        erase.file.empty() ? "" : ", or --osccal file for the hex file's word at 0x3FF");
    if (name_recorded_value) {
        tell_the_recorded_osccal(erase.operation, erase.line, erase.file, "go on with");
    }
    programmer_off();
    leave_process(1);
}

// The newest few of `values`, as "0x3441 (2026-01-05T14:03:27Z, programmed from blink.hex)".
template <typename Show>
std::string newest_values(const std::vector<RecordedValue>& values, Show show)
{
    constexpr std::size_t SHOWN = 3;
    std::string text;
    for (std::size_t k = 0; k < values.size() && k < SHOWN; ++k) {
        text += (k == 0 ? "" : ", ") + show(values[k]) + " (" + recorded_origin(values[k]) + ")";
    }
    return text;
}

// A production run, no calibration given, and the chip's OSCCAL word reads erased: its
// calibration was lost before (a run killed in its erase window, say). Refused before the
// erase, with what the record holds that may be the chip's own.
[[noreturn]] void refuse_lost_calibration(bool osccal_missing, bool bandgap_missing)
{
    const ChipCalibration& chip = chip_calibration;
    console_print_failure(
        "The OSCCAL word reads 0x3FFF, an erased word: this chip lost its "
        "calibration "
        "before. A production run does not program it without its own: give it with "
        "%s. Nothing has been erased or written.\r\n",
        osccal_missing && bandgap_missing ? "--osccal 0x34NN and --bandgap N"
        : osccal_missing                  ? "--osccal 0x34NN"
                                          : "--bandgap N (its bits read 11)");
    const RecordedCalibration recorded = find_recorded_calibration(chip.device_word, chip.user_ids);
    if (!recorded.osccal_values.empty()) {
        std::string text = "The calibration record's newest calibrations for " +
                           recorded_chip_text(chip.device_word, chip.user_ids) + ": " +
                           newest_values(recorded.osccal_values, [](const RecordedValue& v) {
                               char word[8];
                               std::snprintf(word, sizeof word, "0x%04X", unsigned(v.osccal));
                               return std::string(word);
                           });
        if (!recorded.bandgap_values.empty()) {
            text += "; bandgap " +
                    newest_values(recorded.bandgap_values,
                                  [](const RecordedValue& v) { return std::to_string(v.bandgap); });
        }
        console_print_failure("%s.\r\n", text.c_str());
    }
    programmer_off();
    leave_process(1);
}

[[noreturn]] void refuse_osccal_file(const char* format, const std::string& file, unsigned word = 0)
{
    console_print(format, printable(file).c_str(), word);
    leave_process(1);
}

} // namespace

EraseContext erase_context(const CommandLine& line, const std::string& file)
{
    EraseContext erase;
    erase.operation = line.operation;
    erase.record_name = line.operation == Operation::erase ? "erase" : "program";
    erase.line = &line;
    erase.file = file;
    erase.keep_eeprom = line.keep_eeprom;
    erase.eeprom_from = line.eeprom_from.value_or("");
    if (line.bandgap) {
        erase.given_bandgap_bits = bandgap_in_place(*line.bandgap);
    }
    if (line.osccal == OsccalSource::value) {
        erase.given_osccal = line.osccal_value;
    } else if (line.osccal == OsccalSource::file) {
        if (!image_program_word_brought(OSCCAL_ADDRESS)) {
            refuse_osccal_file("--osccal file: %s brings no word for 0x3FF to write as the "
                               "calibration. The chip has not been touched.\r\n",
                               file);
        }
        const std::uint16_t word = image_program_word(OSCCAL_ADDRESS);
        if (!is_calibration_word(word)) {
            refuse_osccal_file("--osccal file: the word at 0x3FF of %s is %04X, not a "
                               "calibration (a RETLW, 0x34NN). The chip has not been "
                               "touched.\r\n",
                               file, word);
        }
        erase.given_osccal = word;
        erase.from_file = true;
    }
    return erase;
}

void pass_over_the_files_calibration(const EraseContext& erase)
{
    if (erase.from_file || !image_program_word_brought(OSCCAL_ADDRESS)) {
        return;
    }
    image_forget_program_word(OSCCAL_ADDRESS);
    console_print("The file's word at 0x3FF (%04X) is not written: %s.\r\n",
                  unsigned(image_program_word(OSCCAL_ADDRESS)),
                  erase.given_osccal ? "the calibration from --osccal goes there"
                                     : "the chip keeps its own calibration");
}

void check_calibration(const EraseContext& erase)
{
    const ChipCalibration& chip = chip_calibration;
    // A data line held low reads 0 everywhere: its bandgap bits are no more the chip's than
    // its OSCCAL word.
    refuse_a_data_line_held_low();
    if (erase.refuse_erased_calibration && chip.osccal_read == ERASED_WORD) {
        const bool bandgap_missing =
            chip.bandgap_bits == CONFIG_BANDGAP_BITS && !erase.given_bandgap_bits;
        if (!erase.given_osccal || bandgap_missing) {
            refuse_lost_calibration(!erase.given_osccal, bandgap_missing);
        }
    }
    if (erase.given_bandgap_bits) {
        chip_calibration.bandgap_bits = *erase.given_bandgap_bits;
        console_print("Bandgap written after the erase: 0x%01X, from --bandgap.\r\n",
                      bandgap_value(chip.bandgap_bits));
    } else {
        tell_recorded_bandgap(erase.operation, erase.line, erase.file);
    }
    if (erase.given_osccal) {
        chip_calibration.osccal_word = *erase.given_osccal;
        console_print(
            "OSCCAL written after the erase: 0x%04X, from %s.\r\n", unsigned(chip.osccal_word),
            erase.from_file ? "--osccal file (the hex file's word at 0x3FF)" : "--osccal");
        return;
    }
    // CP is active low. While it is latched program memory reads 0, the OSCCAL word too.
    if (program_memory_protected(chip.config_word)) {
        refuse_before_erase(erase,
                            "The chip is code protected: its program memory reads as 0, so the "
                            "OSCCAL word read is not the chip's.",
                            true);
    }
    if (chip.osccal_read == ERASED_WORD) {
        warn_of_a_lost_osccal(erase.operation, erase.line, erase.file);
        return;
    }
    if (!is_calibration_word(chip.osccal_read)) {
        // 0x0000 is what a data line stuck low gives; anything else is a faulty link or a
        // word lost before.
        char why[200];
        std::snprintf(why, sizeof why,
                      "The OSCCAL word reads 0x%04X, which is not a calibration (a RETLW, "
                      "0x34NN): the link to the chip is faulty, or the word was lost before.",
                      unsigned(chip.osccal_read));
        refuse_before_erase(erase, why);
    }
}

void warn_of_a_lost_osccal(Operation operation, const CommandLine* line, const std::string& file)
{
    if (chip_calibration.osccal_read != ERASED_WORD) {
        return;
    }
    // The erase writes the word back as it was read; --info only shows it.
    const bool erasing = operation_erases(operation) && line != nullptr;
    console_print("Warning: OSCCAL = 0x3FFF is an erased word: this chip lost its "
                  "calibration before. %s with --osccal 0x34NN%s.\r\n",
                  erasing ? "It is written back as read; give the chip's own"
                          : "Give the chip's own when it is programmed or erased,",
                  record_hint("may hold it").c_str());
    tell_the_recorded_osccal(operation, line, file, "give it back with");
}

void tell_recorded_bandgap(Operation operation, const CommandLine* line, const std::string& file)
{
    const ChipCalibration& chip = chip_calibration;
    if (chip.bandgap_bits != CONFIG_BANDGAP_BITS) {
        return;
    }
    const RecordedCalibration recorded = find_recorded_calibration(chip.device_word, chip.user_ids);
    if (recorded.bandgap_values.empty()) {
        return;
    }
    std::string held;
    for (const RecordedValue& value : recorded.bandgap_values) {
        held += (held.empty() ? "" : " and ") + std::string("bandgap ") +
                std::to_string(value.bandgap) + " (" + recorded_origin(value) + ")";
    }
    RerunChanges changes;
    changes.bandgap = recorded.bandgap_values[0].bandgap;
    console_print("The bandgap bits read 11, as an erased chip's do, and the calibration record "
                  "holds %s for %s. If this is that chip, give its bits back with: %s\r\n",
                  held.c_str(), recorded_chip_text(chip.device_word, chip.user_ids).c_str(),
                  rerun_command(operation, line, file, changes).c_str());
}
