// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/calibration/erase_keeping_calibration.h"

#include "chip/bulk_erase.h"
#include "chip/burn_erased_configuration.h"
#include "chip/burn_osccal.h"
#include "chip/chip_calibration.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "os/fd_write.h"
#include "os/printable.h"
#include "os/process.h"
#include "run/calibration/record.h"
#include "run/keep_eeprom.h"
#include "run/rerun_command.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Where the chip stands once the bulk erase has begun, for the line that follows a failure
// or an ending: what it holds now and what brings it back.
enum class Stage {
    none,       // not erased by this run, or all done
    window,     // erased; the calibration not yet back and verified
    restored,   // the calibration back and verified (with the program run's user IDs and
                // configuration word), nothing else written yet
    writing,    // program memory or the EEPROM being written
    protecting, // everything written and verified but the code protection
    complete,   // everything written and verified
};

// What the line is built from that does not change in the window and after it: made as the
// window opens, outside any signal handler and before the leaving step that reads it is armed
// (the stage none meanwhile); the leaving steps, which may run in a handler, only read it.
struct Standing {
    bool program_run = false;
    bool keep_eeprom = false;
    std::string file;  // as the console may show it
    std::string saved; // the file of the kept EEPROM, likewise
    // The commands that finish the work, by what they must give back:
    // [OSCCAL word lost][bandgap bits lost][the kept EEPROM from its saved file].
    std::string commands[2][2][2];
};
Standing standing;
volatile std::sig_atomic_t stage = int(Stage::none);
volatile std::sig_atomic_t osccal_back = 0;        // the OSCCAL word written back and verified
volatile std::sig_atomic_t configuration_back = 1; // what the write-back on the way out gave

void set_stage(Stage next) { stage = int(next); }

// The calibration to write is chosen and checked, and a kept EEPROM saved, before the window
// opens: the commands stay as they are made here.
void make_standing(const EraseContext& erase)
{
    Standing& s = standing;
    s.program_run = erase.operation == Operation::program;
    s.keep_eeprom = erase.keep_eeprom;
    s.file = printable(erase.file);
    s.saved = printable(kept_eeprom_path());
    for (int osccal = 0; osccal < 2; ++osccal) {
        for (int bandgap = 0; bandgap < 2; ++bandgap) {
            for (int saved = 0; saved < 2; ++saved) {
                RerunChanges changes;
                if (osccal != 0) {
                    changes.osccal = chip_calibration.osccal_word;
                }
                if (bandgap != 0) {
                    changes.bandgap = bandgap_value(chip_calibration.bandgap_bits);
                }
                if (saved != 0) {
                    changes.eeprom_from = kept_eeprom_path();
                }
                s.commands[osccal][bandgap][saved] =
                    rerun_command(erase.operation, erase.line, erase.file, changes);
            }
        }
    }
}

// A line built without allocating, as the leaving steps need it; what does not fit in N - 1
// characters is cut off.
template <std::size_t N> class Text {
public:
    void add(const char* text)
    {
        const std::size_t length = std::strlen(text);
        const std::size_t room = sizeof text_ - 1 - length_;
        const std::size_t n = length < room ? length : room;
        std::memcpy(text_ + length_, text, n);
        length_ += n;
        text_[length_] = '\0';
    }
    void add_byte_address(unsigned value)
    {
        const char digits[] = "0123456789ABCDEF";
        const char text[] = {'0', 'x', digits[value >> 4 & 0xFu], digits[value & 0xFu], '\0'};
        add(text);
    }
    void add_decimal(unsigned value)
    {
        char text[12];
        std::size_t at = sizeof text - 1;
        text[at] = '\0';
        do {
            text[--at] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 && at > 0);
        add(text + at);
    }
    // Items joined as a list: "a", "a and b", "a, b and c".
    void add_list(const char* const* items, int count)
    {
        for (int i = 0; i < count; ++i) {
            add(i == 0 ? "" : i + 1 == count ? " and " : ", ");
            add(items[i]);
        }
    }
    const char* text() const { return text_; }

private:
    char text_[N] = {};
    std::size_t length_ = 0;
};

using Line = Text<8192>;
using Part = Text<1024>;

// Static: the leaving steps may run on the small stack of a crash.
Line line;

// What of the file's run the chip holds, for the program run: "" when nothing.
void add_file_part(Part& out, Stage now, const Standing& s, bool& any)
{
    any = true;
    switch (now) {
    case Stage::none:
    case Stage::window: {
        // In the window the user IDs go in one by one, and a failed verify names the one
        // that did not take: those before it are the file's.
        Cell cell{};
        unsigned ids = 0;
        if (failed_cell(cell)) {
            ids = cell.kind == CellKind::user_id         ? cell.address - USER_ID_ADDRESS
                  : cell.kind == CellKind::configuration ? CHIP_USER_IDS
                                                         : 0;
        }
        if (ids == 0) {
            any = false;
            return;
        }
        if (ids == CHIP_USER_IDS) {
            out.add("the user IDs of ");
        } else if (ids == 1) {
            out.add("user ID 0 of ");
        } else if (ids == 2) {
            out.add("user IDs 0 and 1 of ");
        } else {
            out.add("user IDs 0 to ");
            out.add_decimal(ids - 1);
            out.add(" of ");
        }
        break;
    }
    case Stage::restored:
        out.add("the user IDs and configuration word of ");
        break;
    case Stage::writing:
        out.add("part of ");
        break;
    case Stage::protecting:
        out.add("all of ");
        out.add(s.file.c_str());
        out.add(" but its code protection");
        return;
    case Stage::complete:
        out.add(s.keep_eeprom ? "everything else of " : "all of ");
        break;
    }
    out.add(s.file.c_str());
}

// Leaving step, on every way out after the erase: one line on where the run stopped, when a
// verify failed, what the chip holds, and what gives the chip what the command meant.
void report_where_the_chip_stands()
{
    const Standing& s = standing;
    const Stage now = Stage(int(stage));
    if (now == Stage::none) {
        return;
    }
    if (chip_swapped_before_erase()) {
        const char text[] = "Neither chip has been erased or written.\r\n";
        fd_write_all(STDOUT_FILENO, text, sizeof text - 1);
        note_failure_text(text, true);
        return;
    }
    const char* location = failure_location();
    if (location[0] != '\0') {
        line.add("Failed at ");
        line.add(location);
        line.add(". ");
    }
    if (!s.program_run && now != Stage::window) {
        line.add("The chip is erased and its calibration restored.\r\n");
        fd_write_all(STDOUT_FILENO, line.text(), std::strlen(line.text()));
        // What the chip holds says all the failure did: it takes the verify's place, and
        // follows a swap's line.
        note_failure_text(line.text(), chip_swapped());
        return;
    }
    // Out of the window the calibration is back and verified.
    const bool in_window = now == Stage::window;
    const bool osccal_lost = in_window && osccal_back == 0;
    const bool bandgap_lost = in_window && configuration_back == 0;
    const int eeprom_back = s.keep_eeprom ? kept_eeprom_bytes_back() : int(CHIP_EEPROM_BYTES);
    const bool eeprom_lost = eeprom_back < int(CHIP_EEPROM_BYTES);

    // What the chip holds, in parts of static text.
    Part eeprom_part;
    if (s.keep_eeprom && eeprom_back == int(CHIP_EEPROM_BYTES)) {
        eeprom_part.add("its own data EEPROM");
    } else if (s.keep_eeprom && eeprom_back > 0) {
        eeprom_part.add("its data EEPROM up to byte ");
        eeprom_part.add_byte_address(unsigned(eeprom_back - 1));
    }
    Part file_part;
    bool file_held = false;
    if (s.program_run) {
        add_file_part(file_part, now, s, file_held);
    }
    const char* held[3];
    int held_count = 0;
    if (!osccal_lost && !bandgap_lost) {
        held[held_count++] = "its calibration";
    } else if (!osccal_lost) {
        held[held_count++] = "its OSCCAL word";
    } else if (!bandgap_lost) {
        held[held_count++] = "its bandgap bits";
    }
    if (eeprom_part.text()[0] != '\0') {
        held[held_count++] = eeprom_part.text();
    }
    if (file_held) {
        held[held_count++] = file_part.text();
    }
    Part eeprom_gone;
    if (eeprom_lost) {
        eeprom_gone.add("data EEPROM");
        if (eeprom_back > 0) {
            eeprom_gone.add(" from byte ");
            eeprom_gone.add_byte_address(unsigned(eeprom_back));
            eeprom_gone.add(" on");
        }
    }
    const char* lost[3];
    int lost_count = 0;
    if (osccal_lost) {
        lost[lost_count++] = "OSCCAL word";
    }
    if (bandgap_lost) {
        lost[lost_count++] = "bandgap bits";
    }
    if (eeprom_lost) {
        lost[lost_count++] = eeprom_gone.text();
    }

    // A chip put in during the run is left alone: the line is of the one taken out.
    line.add(chip_swapped() ? "The first chip " : "The chip ");
    const bool eeprom_held = eeprom_part.text()[0] != '\0';
    if (!file_held && !eeprom_held && lost_count > 0) {
        line.add("is erased and its ");
        line.add_list(lost, lost_count);
        line.add(" lost");
    } else {
        line.add(file_held ? "holds " : "is erased but for ");
        line.add_list(held, held_count);
        if (lost_count > 0) {
            line.add("; its ");
            line.add_list(lost, lost_count);
            // "its OSCCAL word is lost", "its bandgap bits are lost".
            line.add(lost_count == 1 && !bandgap_lost ? " is lost" : " are lost");
        }
    }
    if (eeprom_lost) {
        line.add("; the bytes as they were are saved in ");
        line.add(s.saved.c_str());
    }
    if (now == Stage::complete && lost_count == 0) {
        line.add(", verified.\r\n");
    } else {
        line.add(s.program_run ? "; program it again" : "; erase it again");
        line.add(osccal_lost || bandgap_lost ? " with the calibration given"
                 : eeprom_lost               ? " to give them back"
                                             : "");
        line.add(": ");
        line.add(
            s.commands[osccal_lost ? 1 : 0][bandgap_lost ? 1 : 0][eeprom_lost ? 1 : 0].c_str());
        line.add("\r\n");
    }
    fd_write_all(STDOUT_FILENO, line.text(), std::strlen(line.text()));
    // What the chip holds says all the failure did: it takes the verify's place, and
    // follows a swap's line.
    note_failure_text(line.text(), chip_swapped());
}

// Leaving step in the window: the erase left the configuration word all ones, bandgap bits
// included, and a chip whose bits read 11 would keep them for good at its next run. They go
// back before the programmer is let go.
void write_back_the_bandgap_bits()
{
    if (chip_swapped()) {
        configuration_back = 0; // the first chip's bits, not for the chip in the socket
        return;
    }
    configuration_back = write_back_erased_configuration() ? 1 : 0;
}

void open_window(const EraseContext& erase)
{
    set_stage(Stage::none);
    make_standing(erase);
    osccal_back = 0;
    set_stage(Stage::window);
    hold_endings();
    // Run in the reverse order: the bandgap bits first, then the kept EEPROM, then the line.
    arm_leaving_step(report_where_the_chip_stands);
    if (erase.keep_eeprom) {
        arm_kept_eeprom_write_back();
    }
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

void erase_keeping_calibration(const EraseContext& erase,
                               void (*leaves_ids)(std::uint16_t (&ids)[4]),
                               void (*restore_configuration)())
{
    // The factory calibration is read before the erase wipes it and is back in the chip,
    // OSCCAL word and bandgap bits, before anything else is written.
    read_calibration();
    check_calibration(erase);
    if (erase.keep_eeprom) {
        read_eeprom_to_keep();
    }
    if (erase.before_erase != nullptr) {
        erase.before_erase();
    }
    std::uint16_t new_ids[4];
    leaves_ids(new_ids);
    record_calibration(erase.record_name, erase.file, new_ids,
                       erase.keep_eeprom ? kept_eeprom_name() : std::string());
    open_window(erase);
    bulk_erase();
    burn_osccal();
    osccal_back = 1;
    restore_configuration();
    // A kept EEPROM holds the endings on until it is back too (eeprom_restored).
    close_window(!erase.keep_eeprom);
}

void writing_the_file() { set_stage(Stage::writing); }

void file_written(bool protection_to_come)
{
    set_stage(protection_to_come ? Stage::protecting : Stage::complete);
}

void erased_chip_complete()
{
    disarm_leaving_step(report_where_the_chip_stands);
    set_stage(Stage::none);
}

void erase_chip(const EraseContext& erase)
{
    erase_keeping_calibration(
        erase, [](std::uint16_t(&ids)[4]) { std::fill(ids, ids + 4, ERASED_WORD); },
        burn_erased_configuration);
    erased_chip_complete();
}
