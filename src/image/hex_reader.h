// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The Intel HEX reader: fills the memory image from an assembler's hex file.
#pragma once

// Reads the hex file at `path` into the memory image, up to its end record (type 01), for the
// image to hold exactly what the file means for the chip. The operations take a file in
// through the run's intake, which puts this and the checks below together.
//
// Every line before the end record must be one whole record: ':', then hexadecimal digits of
// either case (the byte count, the address, the type, that many data bytes and a checksum
// that makes the bytes sum to 0 modulo 256), then nothing but white space; and the record has
// the shape of its type: an end record holds no data, an extended segment (02) or linear (04)
// address record 2 bytes, a start segment (03) or linear (05) address record 4 bytes, and
// every record but a data record (00) has the address field 0000. A data byte goes to the
// base of the latest 02 (segment times 16) or 04 (upper address times 65536) record plus its
// record's offset plus its place in the record, without a 16-bit wrap; a byte that lands
// nowhere in the image (image_cell) is passed over. 03 and 05 are passed over.
//
// Ends the process with status 1 and a message, before anything is shown or burned:
// - when the file cannot be opened (the reason, and the .hex files of its folder when it is
//   not there), is not a regular file, cannot be read to its end or is one the run writes;
// - when a line is not such a record (the line named, then what is wrong with it; a first
//   line that does not begin with ':' is not a hex file at all, and the message says what
//   is needed: for assembler source, the command that assembles it);
// - when the file ends, or reaches a Ctrl-Z, before its end record;
// - when a record follows the end record (the end record's line and the record's named: two
//   files joined into one look like that). Any other line after it (blank, a compiler's ';'
//   comments, any text) is passed over unread;
// - when two records give one cell of the image two values (both lines, the byte address and
//   the cell named; the same value twice is no conflict);
// - when the file brings a program word or a user-ID word by one of its bytes only (the word,
//   the byte and its line named). An EEPROM cell is the low byte of its word: the high byte,
//   which the chip does not have, is never needed. Half the configuration word is
//   refuse_image_without_config's to refuse, as --config may give it whole.
// A damaged file is refused rather than burned as far as it makes sense.
void load_hex_file(const char* path);

// The value of one hexadecimal digit of either case, or -1 for any other character: the
// digits of every record line, in a hex file and in a file of serial-number records.
int hex_digit(char c);

// Every chip of the table holds 1024 program words and 128 data EEPROM bytes. Ends the process with
// status 1 and a message naming `path` when the loaded image holds more than that, before
// anything is shown or burned.
void refuse_image_larger_than_chip(const char* path);

// A file without the two bytes of the configuration word would give the chip a word of 0:
// the LP oscillator, code and data protection on. Ends the process with status 1 and a
// message naming `path` and the two ways on (a __CONFIG line, --config by number or names); for a
// file that brings one of the two bytes, the byte and its line are named as for any half word. Asks
// the image and the lines of the latest load_hex_file, which must be `path`'s.
void refuse_image_without_config(const char* path);

// A flash cell holds 14 bits: a program word, user ID or configuration word of the file above
// 0x3FFF cannot be written as it stands, and its verify would fail after the erase. Ends the
// process with status 1 and a message naming `path`, the first such location and its value,
// before the chip is touched. The last program word, where the chip keeps its calibration,
// is not written from the file as it stands and is not checked.
void refuse_words_wider_than_a_cell(const char* path);
