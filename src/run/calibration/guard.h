// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What every operation that erases the chip does to keep its factory calibration: decide,
// before the chip is touched, what the operator gave with --osccal and --bandgap; after the
// calibration read and before the erase, refuse a read that cannot be the chip's own (see
// run/calibration/erase_keeping_calibration.h for the rest).
//
//   EraseContext erase = erase_context(line, "");
//   ...identify_chip(); read_calibration();
//   check_calibration(erase);
#pragma once

#include "run/calibration/record.h"
#include "run/command_line.h"

#include <cstdint>
#include <optional>
#include <string>

struct EraseContext {
    Operation operation = Operation::program;
    const char* record_name = "program"; // the operation as the record names it
    const CommandLine* line = nullptr;   // the options, which a command to go on carries
    std::string file;                    // the hex file; empty when the operation takes none
    // The calibration word that the operator gave (--osccal 0x34NN, or with --osccal file the
    // file's word at 0x3FF); without one the chip's own word goes back.
    std::optional<std::uint16_t> given_osccal;
    bool from_file = false;   // the given word is the file's
    bool keep_eeprom = false; // --keep-eeprom: the chip's data EEPROM goes back after the erase
    // --eeprom-from: the data EEPROM comes from this hex file, not from the program's.
    std::string eeprom_from;
    // Called once the chip's calibration (and a kept EEPROM) is read and checked, right before
    // its record and the erase: a production run takes the chip's serial number there.
    void (*before_erase)() = nullptr;
    // A production run: a chip whose OSCCAL word reads erased is refused unless the operator
    // gives its calibration, as a loop would otherwise pass it with status 0 and its lost
    // calibration unnoticed among the others.
    bool refuse_erased_calibration = false;
    // The bandgap bits that the operator gave (--bandgap), bits 12 and 13 in place; without
    // them the chip's own go back.
    std::optional<std::uint16_t> given_bandgap_bits;
};

// Reads what the command line says about the calibration. With --osccal file the image, loaded
// already, must bring a RETLW (0x34NN) at 0x3FF: otherwise the run ends here with a message
// and status 1, before the chip is touched.
EraseContext erase_context(const CommandLine& line, const std::string& file);

// The program run, before "Proceed?": a file that brings a word for 0x3FF does not get it
// written, as the calibration lives there, unless it is the calibration (--osccal file). One
// line says so.
void pass_over_the_files_calibration(const EraseContext& erase);

// After read_calibration: chooses the OSCCAL word to write back (chip_calibration.osccal_word).
// Ends the run before the erase, with the programmer off, a message and status 1, when the
// chip answers 0000 (a data line held low) or, unless the operator gave the word, when the
// chip is code protected (its program memory reads 0; when the record holds one calibration
// for a chip like it, the refusal names it and the command to go on with) or its word is not a
// RETLW (0x34NN) and not erased (0x3FFF). An erased word goes back as it is, after a warning; a
// given one is shown.
void check_calibration(const EraseContext& erase);

// When the chip's bandgap bits read 11 (what an erase leaves) and the calibration record holds
// other bits for a chip with its device ID and user IDs, one line says so and gives the command
// that writes them: `operation` again with the options of `line` (nullptr: none) and FILE
// where `file` is empty. check_calibration tells it before the erase; --info tells it too.
void tell_recorded_bandgap(Operation operation, const CommandLine* line, const std::string& file);

// When the chip's OSCCAL word reads 0x3FFF (an erased word: its calibration was lost before),
// one warning line says so, naming the value and the command that writes it when the
// calibration record holds one for a chip like this (`operation` again, as above); the erase
// and --info tell it.
void warn_of_a_lost_osccal(Operation operation, const CommandLine* line, const std::string& file);
