// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/calibration/erase_keeping_calibration.h"

#include "chip/bulk_erase.h"
#include "chip/burn_erased_configuration.h"
#include "chip/burn_osccal.h"
#include "chip/chip_calibration.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "os/fd_write.h"
#include "os/process.h"
#include "run/calibration/record.h"
#include "run/calibration/keep_eeprom.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Where the chip stands once the bulk erase has begun, for the line that follows a failure
// or an ending: what it holds now and what brings it back.
enum class Stage {
    none,     // not erased by this run, or all done
    window,   // erased; the calibration not yet back and verified
    restored, // the calibration back and verified, nothing of the file written yet
    writing,  // program memory, EEPROM or protection being written
};

Stage stage = Stage::none;
bool osccal_back = false;                          // burn_osccal verified
volatile std::sig_atomic_t configuration_back = 1; // what the write-back on the way out gave
std::string file;                                  // the program run's hex file; empty for --erase

bool program_run() { return !file.empty(); }

// Built whenever the stage changes, outside any signal handler; the leaving steps only write
// them. One for a configuration word that is back (or need not be), one for one that is not.
char standing[2][640];

// "vizezoro FILE", "vizezoro --osccal 0x3440 --bandgap 1 FILE", "vizezoro --erase ...": the
// command that puts back what is lost and finishes the operation.
std::string command(bool give_osccal, bool give_bandgap)
{
    char options[40] = "";
    if (give_osccal) {
        std::snprintf(options, sizeof options, "--osccal 0x%04X",
                      unsigned(chip_calibration.osccal_word));
    }
    if (give_bandgap) {
        const std::size_t used = std::strlen(options);
        std::snprintf(options + used, sizeof options - used, "%s--bandgap %u", used > 0 ? " " : "",
                      bandgap_value(chip_calibration.bandgap_bits));
    }
    return rerun_command(program_run() ? "program" : "erase", file, options);
}

std::string standing_text(bool configuration_restored)
{
    switch (stage) {
    case Stage::none:
        return "";
    case Stage::window:
        break;
    case Stage::restored:
        return program_run()
                   ? "The chip is erased and its calibration restored; program it again: " +
                         command(false, false)
                   : "The chip is erased and its calibration restored.";
    case Stage::writing:
        return "The chip holds its calibration and part of " + file +
               "; program it again: " + command(false, false);
    }
    const char* again = program_run() ? "program it again" : "erase it again";
    if (osccal_back && configuration_restored) {
        return std::string("The chip is erased but for its calibration; ") + again + ": " +
               command(false, false);
    }
    const char* lost = !osccal_back && !configuration_restored ? "OSCCAL word and bandgap bits"
                       : !osccal_back                          ? "OSCCAL word"
                                                               : "bandgap bits";
    return std::string("The chip is erased and its ") + lost + " lost; " + again +
           " with the calibration given: " + command(!osccal_back, !configuration_restored);
}

void set_stage(Stage next)
{
    stage = next;
    for (int restored = 0; restored < 2; ++restored) {
        std::snprintf(standing[restored], sizeof standing[restored], "%s",
                      standing_text(restored != 0).c_str());
    }
}

void write_out(const char* text) { fd_write_all(STDOUT_FILENO, text, std::strlen(text)); }

// Leaving step, on every way out after the erase: one line on where the run stopped, when a
// verify failed, and what the chip holds.
void report_where_the_chip_stands()
{
    const char* text = standing[configuration_back != 0 ? 1 : 0];
    if (text[0] == '\0') {
        return;
    }
    const char* location = failure_location();
    if (location[0] != '\0') {
        write_out("Failed at ");
        write_out(location);
        write_out(". ");
    }
    write_out(text);
    write_out("\r\n");
}

// Leaving step in the window: the erase left the configuration word all ones, bandgap bits
// included, and a chip whose bits read 11 would keep them for good at its next run. They go
// back before the programmer is let go.
void write_back_the_bandgap_bits()
{
    configuration_back = write_back_erased_configuration() ? 1 : 0;
}

void open_window(const EraseContext& erase)
{
    file = erase.file;
    osccal_back = false;
    set_stage(Stage::window);
    hold_endings();
    arm_leaving_step(report_where_the_chip_stands);
    arm_leaving_step(write_back_the_bandgap_bits);
}

// `release`: an ending that came in the window ends the run here, the chip whole; with
// --keep-eeprom the endings stay held until the kept bytes are back (eeprom_restored).
void close_window(bool release)
{
    disarm_leaving_step(write_back_the_bandgap_bits);
    set_stage(Stage::restored);
    if (release) {
        release_endings();
    }
}

} // namespace

void erase_keeping_calibration(const EraseContext& erase, const std::uint16_t (&new_ids)[4],
                               void (*restore_configuration)())
{
    // The factory calibration is read before the erase wipes it and is back in the chip,
    // OSCCAL word and bandgap bits, before anything else is written.
    read_calibration();
    check_calibration(erase);
    if (erase.keep_eeprom) {
        read_eeprom_to_keep();
    }
    record_calibration(erase.operation, erase.file, new_ids, erase.keep_eeprom);
    open_window(erase);
    bulk_erase();
    burn_osccal();
    osccal_back = true;
    set_stage(Stage::window);
    restore_configuration();
    // A kept EEPROM holds the endings on until it is back too (eeprom_restored).
    close_window(!erase.keep_eeprom);
}

void writing_the_file() { set_stage(Stage::writing); }

void erased_chip_complete()
{
    disarm_leaving_step(report_where_the_chip_stands);
    stage = Stage::none;
}

void erase_chip(const EraseContext& erase)
{
    const std::uint16_t erased_ids[4] = {ERASED_WORD, ERASED_WORD, ERASED_WORD, ERASED_WORD};
    erase_keeping_calibration(erase, erased_ids, burn_erased_configuration);
    erased_chip_complete();
}
