// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The command line: which operation, on which file, with which choices.
#pragma once

#include "image/chip_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The operations, one row each in run/operation_table.h.
enum class Operation {
    program,
    read,
    verify,
    blank_check,
    erase,
    info,
    dump,
    check_board,
    make_serial_file,
};

// The options, one row each in run/operation_table.h, in the order the usage lines list them.
enum class OptionId {
    yes,
    fast,
    chip,
    port,
    osccal,
    bandgap,
    config,
    keep_eeprom,
    eeprom_from,
    repeat,
    on_insert,
    count,
    serial_at,
    serial_file,
    serial_bytes,
    serial_first,
    serial_last,
    serial_db,
    series,
    log,
    log_db,
    help,
    version,
    list_chips,
};
constexpr std::size_t OPTION_COUNT = std::size_t(OptionId::list_chips) + 1;

// Where the calibration written after an erase comes from.
enum class OsccalSource {
    chip,  // the word read from the chip before the erase
    value, // a word the operator gave
    file,  // the hex file's own word at 0x3FF
};

// Where a serial number goes in each chip (--serial-at).
enum class SerialPlace {
    eeprom, // bytes at an EEPROM address, most significant first
    retlw,  // RETLW words (0x34kk) at a program address, most significant first
    ids,    // the four user IDs, one hexadecimal digit each
};

struct SerialOptions {
    SerialPlace place = SerialPlace::ids;
    unsigned address = 0;               // the EEPROM or program address of eeprom: and retlw:
    unsigned bytes = 2;                 // --serial-bytes, for eeprom: and retlw:
    std::string file;                   // --serial-file: the next number of the series
    std::string database;               // --serial-db: the conninfo of the series' database
    std::string series;                 // --series: the series' name there
    std::optional<std::uint64_t> first; // --serial: the series' first number
    std::optional<std::uint64_t> last;  // --serial-last: the series' last number
};

struct CommandLine {
    Operation operation = Operation::program;
    // The program run: the path when exactly one file was named; otherwise it is asked for.
    // --read and --verify: the file; the other operations take none.
    bool has_file = false;
    std::string file;
    bool yes = false;         // answer "Proceed?" with y and skip every key wait
    bool fast = false;        // the chip's own timings instead of the standard ones
    bool keep_eeprom = false; // the program run: the chip's data EEPROM kept, not the file's
    // --eeprom-from: the data EEPROM bytes of this hex file in place of the file's own.
    std::optional<std::string> eeprom_from;
    OsccalSource osccal = OsccalSource::chip;
    std::uint16_t osccal_value = 0; // for OsccalSource::value: a RETLW, 0x34NN
    // --config: the configuration word (14 bits) in place of the file's.
    std::optional<std::uint16_t> config;
    // The bandgap bits (0 to 3, as "Bandgap = 0x1" shows them) to write after the erase in
    // place of the chip's.
    std::optional<unsigned> bandgap;
    // Production: --repeat programs chip after chip; --on-insert starts each as it is inserted;
    // --count ends after that many chips passed.
    bool repeat = false;
    bool on_insert = false;
    std::optional<unsigned> count;
    // --serial-at and its kin: a number of a series in each chip.
    std::optional<SerialOptions> serial;
    // --log: the production log, a line for each chip run.
    std::optional<std::string> log;
    // --log-db: the conninfo of the database that takes each chip run's row.
    std::optional<std::string> log_db;
    const ChipType* chip = nullptr;  // --chip: the chip the operator means; nullptr: any
    std::optional<std::string> port; // --port: the backend, in place of VIZEZORO_PORT's
    // Each option as the operator gave it: its value (the last one given), "" for an option
    // without a value; unset for an option not given.
    std::array<std::optional<std::string>, OPTION_COUNT> given;

    bool has(OptionId option) const { return given[std::size_t(option)].has_value(); }
    // A production run: each chip in a process of its own, with what the loop, the serial
    // numbers and the log need.
    bool production() const
    {
        return repeat || serial.has_value() || log.has_value() || log_db.has_value();
    }
};

// The program run and --erase: the operations that bulk-erase the chip (and so guard its
// calibration, and touch no chip of unknown type).
bool operation_erases(Operation operation);

// Prints "vizezoro: ", the formatted problem and a line end, then "Try 'vizezoro --help'.", on
// standard error, and ends the process with status 2.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --help's text: the usage lines, then each operation and option with its help, as the
// operation table has them.
std::string help_text();

// Parses the command line with the GNU conventions. --help, --version and --list-chips print
// on standard output and end with status 0; a usage error prints one line that names the problem
// and "Try 'vizezoro --help'." on standard error and ends with status 2. Both happen before
// anything else, the port included.
CommandLine parse_command_line(int argc, char** argv);
