// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include "run/calibration/guard.h"

#include <cstdint>

// What the program run and --erase share once reach_chip has the chip in programming mode
// and identified: the calibration read and its check, EraseContext::before_erase, the record of
// the chip (with the user IDs `leaves_ids` gives, those the operation leaves in it), the bulk
// erase and the OSCCAL write-back, then
// `restore_configuration`, which writes and verifies the configuration word with the saved
// bandgap bits in the cycle the write-back left open. Every step ends the run itself when it
// fails; the chip is left in programming mode.
//
// From the erase until that configuration word is verified (the window) ending signals and
// stops wait, and any way out that comes meanwhile (a failed step, a crash) first writes the
// configuration word of an erased chip with the saved bandgap bits back and verifies it. From
// the erase on, every way out also says in one line where a failed verify was, what the chip
// holds and the command that finishes the work as the operator's command meant it, until
// erased_chip_complete.
//
// With --keep-eeprom the chip's data EEPROM is read and saved before the record and the erase
// (read_eeprom_to_keep); every way out from the erase on writes the kept bytes back before
// the programmer goes off, and the endings stay held past the window until the program run
// has written the bytes back itself (eeprom_restored).
void erase_keeping_calibration(const EraseContext& erase,
                               void (*leaves_ids)(std::uint16_t (&ids)[4]),
                               void (*restore_configuration)());

// The program run after the window: the file's own words are going in.
void writing_the_file();
// The program run: program memory and the data EEPROM are written and verified; the code
// protection, where the file asks for it (`protection_to_come`), is all that is left.
void file_written(bool protection_to_come);
// The operation got the chip where it was meant to: nothing more to say on the way out.
void erased_chip_complete();

// --erase: the above with the configuration word of an erased chip, verified; every user ID
// is left erased.
void erase_chip(const EraseContext& erase);
