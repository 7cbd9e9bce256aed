// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The Intel HEX reader: fills the memory image from an assembler's hex file.
#pragma once

// Reads the hex file at `path` into the memory image, up to its first end record (type 01).
// Every line before it must be one whole record: ':', then hexadecimal digits of either case
// (the byte count, the address, the type, that many data bytes and a checksum that makes the
// bytes sum to 0 modulo 256), then nothing but white space. Types 00 (data), 01 and 04
// (extended linear address) are used; 02, 03 and 05 are passed over. Ends the process with
// status 1 and a message when the file cannot be opened, is not a regular file, cannot be read
// to its end or is one the run writes, when a line is not such a record (the line named, then
// what is wrong with it), and when the file ends, or reaches a Ctrl-Z, before its end record.
// A damaged file is refused rather than burned as far as it makes sense.
void load_hex_file(const char* path);

// Every chip of the table holds 1024 program words and 128 data EEPROM bytes. Ends the process with
// status 1 and a message naming `path` when the loaded image holds more than that, before
// anything is shown or burned.
void refuse_image_larger_than_chip(const char* path);

// A file without the two bytes of the configuration word would give the chip a word of 0:
// the LP oscillator, code and data protection on. Ends the process with status 1 and a
// message naming `path` and the two ways on (a __CONFIG line, --config).
void refuse_image_without_config(const char* path);

// A flash cell holds 14 bits: a program word or user ID of the file above 0x3FFF cannot be
// written as it stands, and its verify would fail after the erase. Ends the process with
// status 1 and a message naming `path`, the first such location and its value, before the
// chip is touched. The last program word, where the chip keeps its calibration, is not
// written from the file as it stands and is not checked.
void refuse_words_wider_than_a_cell(const char* path);
