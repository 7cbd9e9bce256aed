// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Serial numbers: a number of a series in each chip, in place of what the file brings there
// (--serial-at, --serial-file and their kin). The series lives in the serial file: one line
// of text holding the next number, or a file of records (image/sqtp_file.h) whose next unused
// record is the next chip's number and place, spent by its mark; or in a database that stations
// share (--serial-db, see serial_db.h), where the same rules hold. A number is taken under an
// exclusive lock (of a lock file beside the file that the path leads to, its links followed:
// FILE.lock), and the file's next number, or its record marked used, is on the disk, written
// whole through a rename and synced, before the chip is erased: whatever happens afterwards (a
// failure, Ctrl-C, kill -9, a power cut of the PC, several programs sharing the file), no number
// goes on two chips. A chip that fails keeps its number spent.
#pragma once

#include "image/chip_contents.h"
#include "run/calibration/record.h"
#include "run/command_line.h"

#include <cstdint>
#include <optional>
#include <string>

// Before the summary: the serial options of `line` against the loaded image and the file. A
// file of records has each record checked against the chip (and --serial-at, where given,
// against its records) and one refused names the line.
// Refuses, with a message and status 1 and the chip untouched, a place the number does not
// fit (bytes past the EEPROM or into the calibration word), a word of the file at a retlw:
// place that is no RETLW (the number would overwrite code), --serial-bytes with ids, a
// --serial below the file's next number, a file that cannot be read, and a series with no
// number left. Starts the series with --serial where the file does not exist yet.
void plan_serial_numbers(const CommandLine& line);

// The summary's line: where the number goes, what the file holds there, the next number.
void print_serial_plan();

// Between two chips: whether the series has a number left; `why` says why not.
bool serial_number_left(std::string& why);

// Whether the last look between two chips found no answer (the series' database away) rather
// than a series at its end: the loop then ends as failed.
bool serial_source_failed();

// In a chip's run, before the erase: takes the series' next number and puts it into the
// image in the place planned. When none can be taken (none left, the file cannot be
// written) the run ends with a message and status 1, nothing erased or written.
std::uint64_t take_serial_number();

// Puts `number` into the memory image in the place planned, as the chip will hold it.
void put_serial_number(std::uint64_t number);

// The serial number that `chip` holds where `mark` says a run put one, read as that run wrote
// it; nothing where the cells cannot hold one (a word that is no RETLW, a user ID above 0xF,
// erased EEPROM, an area the chip's protection hides).
std::optional<std::uint64_t> serial_number_held(const ChipContents& chip, const SerialMark& mark);

// Whether the file at `path` is a file of records, each a chip's number and its place (as the
// chip maker's production tool reads them), rather than a series' next number.
bool serial_file_holds_records(const std::string& path);

// Where the number take_serial_number took came from, as the console shows it: the serial
// file, and the line of its record in a file of records; or the series in its database, the
// connection without its password.
std::string serial_source();

// "EEPROM 0x10 to 0x11", "RETLW words at 0x3F0 to 0x3F2", "the four user IDs, a digit each".
std::string serial_place_text(const SerialOptions& serial);

// The largest number that `serial`'s place holds: four digits in the user IDs, else its bytes.
// In the EEPROM a number whose bytes are all ones is what erased cells read: a chip holding it
// could not be told from one that got no number (by its firmware, or by whoever reads it), so
// a series there ends one below it. A RETLW word of FF is 34FF and a user ID of digit F is
// 000F, neither of them erased (3FFF).
std::uint64_t largest_serial_in(const SerialOptions& serial);

// "1042 (0x0412)", the digits of the place's width.
std::string serial_text(std::uint64_t number);
