// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The one intake of a hex file, for every operation that reads one: the same file gets the
// same answer whichever operation reads it.
#pragma once

// Empties the memory image and takes the hex file at `path` into it. Every file that means
// something other than what would be burned is refused here, before anything is asked and
// before the chip is touched: the process ends with status 1 and a message that names the
// file and what is wrong (load_hex_file's refusals: a file that cannot be opened or read, a
// damaged line, a record of the wrong shape for its type, a record after the end record, a
// cell given two values, a program or user-ID word brought by one byte only; then an image larger
// than the chip, and a word wider than the chip's 14-bit cells, the file's own configuration word
// too).
//
// Whether the file holds a configuration word is not the intake's question: an operation that
// puts the whole file into the chip or compares the chip with it (the program run, --verify)
// asks it next, with choose_configuration_word, which takes --config's word or refuses a
// file without one. An operation that takes only part of a file calls the intake alone:
// --eeprom-from FILE, the data EEPROM bytes of another file (one that may hold nothing else),
// puts the main file's image aside, takes that file in, then brings the main image back and
// puts the other's EEPROM area in it with image_take_eeprom_of (take_eeprom_from). The image
// holds one file at a time: each call starts from an empty one.
void take_in_hex_file(const char* path);
