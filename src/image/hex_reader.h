// The Intel HEX reader: fills the memory image from an assembler's hex file.
#pragma once

// Reads the hex file at `path` into the memory image. Fields stand at fixed columns and
// checksums are not read; the first end record (type 01) ends the file. Ends the process
// with status 1 and a message when the file cannot be opened, is not a regular file, cannot
// be read to its end (record) or is one the run writes, or when a line is not a record.
void load_hex_file(const char* path);

// Both chips hold 1024 program words and 128 data EEPROM bytes. Ends the process with
// status 1 and a message naming `path` when the loaded image holds more than that, before
// anything is shown or burned.
void refuse_image_larger_than_chip(const char* path);

// A flash cell holds 14 bits: a program word or user ID of the file above 0x3FFF cannot be
// written as it stands, and its verify would fail after the erase. Ends the process with
// status 1 and a message naming `path`, the first such location and its value, before the
// chip is touched. The last program word, where the chip keeps its calibration, is not
// written from the file as it stands and is not checked.
void refuse_words_wider_than_a_cell(const char* path);
