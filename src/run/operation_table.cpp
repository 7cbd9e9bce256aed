// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/operation_table.h"

#include "chip/step_helpers.h"
#include "image/chip_table.h"
#include "image/configuration_names.h"
#include "os/database.h"
#include "os/fd_write.h"
#include "os/process.h"
#include "run/operations/operations.h"
#include "run/port_choice.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

#ifndef VIZEZORO_VERSION
#define VIZEZORO_VERSION "unknown"
#endif

const char* const VERSION_TEXT =
    "vizezoro " VIZEZORO_VERSION "\n"
    "Copyright (C) 2026 the vizezoro developers.\n"
    "License GPLv2+: GNU GPL version 2 or later "
    "<https://gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

[[noreturn]] void answer(const std::string& text)
{
    fd_write_all(STDOUT_FILENO, text.data(), text.size());
    leave_process(0);
}

// A chip word as 0x and one to four hexadecimal digits, nothing else: no sign, no space.
bool parse_word(const char* text, unsigned& value)
{
    value = 0;
    const std::size_t length = std::strlen(text);
    if (length <= 2 || length > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    const std::from_chars_result digits = std::from_chars(text + 2, text + length, value, 16);
    return digits.ec == std::errc{} && digits.ptr == text + length;
}

// The chip's calibration is a RETLW: 0x34 in the high byte, the value in the low one.
void take_osccal(const char* text, CommandLine& line)
{
    if (std::strcmp(text, "file") == 0) {
        line.osccal = OsccalSource::file;
        return;
    }
    unsigned value = 0;
    if (!parse_word(text, value) || !is_calibration_word(std::uint16_t(value))) {
        usage_error("--osccal '%s': give the calibration word as a RETLW, 0x3400 to 0x34FF "
                    "(for example 0x3450), or 'file' for the hex file's word at 0x3FF",
                    text);
    }
    line.osccal = OsccalSource::value;
    line.osccal_value = std::uint16_t(value);
}

// The two bandgap bits as the run prints them: "Bandgap = 0x1" is --bandgap 1.
void take_bandgap(const char* text, CommandLine& line)
{
    const bool ok = text[0] >= '0' && text[0] <= '3' && text[1] == '\0';
    if (!ok) {
        usage_error("--bandgap '%s': give the bandgap bits as 0, 1, 2 or 3 (as the run shows "
                    "them: Bandgap = 0x1 is 1)",
                    text);
    }
    line.bandgap = unsigned(text[0] - '0');
}

// A number here; names are read once every option is in, as they depend on --chip.
void take_config(const char* text, CommandLine& line)
{
    line.config.reset();
    if (written_as_names(text)) {
        return;
    }
    unsigned word = 0;
    if (!parse_word(text, word) || word > CHIP_WORD_BITS) {
        usage_error("--config '%s': give the configuration word as 14 bits, 0x0000 to 0x3FFF "
                    "(for example 0x31E4)",
                    text);
    }
    line.config = std::uint16_t(word);
}

void take_chip(const char* text, CommandLine& line)
{
    line.chip = chip_named(text);
    if (line.chip == nullptr) {
        usage_error("--chip '%s': not a chip this programmer knows; use one of %s", text,
                    chip_names().c_str());
    }
}

void take_port(const char* text, CommandLine& line)
{
    if (*text != '\0' && !names_a_port(text)) {
        usage_error("--port '%s': not a port: a ppdev device such as /dev/parport0, direct, "
                    "gpio:CHIP or sim",
                    text);
    }
    line.port = text;
}

// A number as an operator writes one: decimal, or hexadecimal after 0x; nothing else.
bool parse_number(const char* text, std::uint64_t limit, std::uint64_t& value)
{
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const char* end = digits + std::strlen(digits);
    if (digits == end || end - digits > 16) {
        return false;
    }
    const std::from_chars_result got = std::from_chars(digits, end, value, hex ? 16 : 10);
    return got.ec == std::errc{} && got.ptr == end && value <= limit;
}

SerialOptions& serial_of(CommandLine& line)
{
    if (!line.serial) {
        line.serial = SerialOptions{};
    }
    return *line.serial;
}

// A connection string libpq takes, refused here, before the port opens, where it takes none.
void take_conninfo(const char* text, const char* name)
{
    std::string error;
    if (!conninfo_is_valid(text, error)) {
        usage_error("%s: not a connection string or URI that libpq takes: %s", name, error.c_str());
    }
}

void take_count(const char* text, CommandLine& line)
{
    std::uint64_t count = 0;
    if (!parse_number(text, 1000000, count) || count == 0) {
        usage_error("--count '%s': give how many chips must pass, 1 or more", text);
    }
    line.count = unsigned(count);
}

// eeprom:ADDR, retlw:ADDR or ids.
void take_serial_at(const char* text, CommandLine& line)
{
    SerialOptions& serial = serial_of(line);
    const std::string where = text;
    std::uint64_t address = 0;
    const std::size_t colon = where.find(':');
    const std::string place = where.substr(0, colon);
    const char* value = colon == std::string::npos ? "" : text + colon + 1;
    if (where == "ids") {
        serial.place = SerialPlace::ids;
    } else if (place == "eeprom" && parse_number(value, CHIP_EEPROM_BYTES - 1, address)) {
        serial.place = SerialPlace::eeprom;
    } else if (place == "retlw" && parse_number(value, OSCCAL_ADDRESS - 1, address)) {
        serial.place = SerialPlace::retlw;
    } else {
        usage_error("--serial-at '%s': give eeprom:ADDR (an EEPROM address, 0 to 0x7F), "
                    "retlw:ADDR (a program address below 0x3FF) or ids (the four user IDs)",
                    text);
    }
    serial.address = unsigned(address);
}

void take_serial_bytes(const char* text, CommandLine& line)
{
    std::uint64_t bytes = 0;
    if (!parse_number(text, 4, bytes) || bytes == 0) {
        usage_error("--serial-bytes '%s': give how many bytes a number takes, 1 to 4", text);
    }
    serial_of(line).bytes = unsigned(bytes);
}

void take_serial_number(const char* text, std::optional<std::uint64_t>& into, const char* name)
{
    std::uint64_t number = 0;
    if (!parse_number(text, 0xFFFFFFFFu, number)) {
        usage_error("%s '%s': give a number, in decimal or after 0x, up to 4294967295", name, text);
    }
    into = number;
}

// One chip a line: what the table knows of it.
[[noreturn]] void list_chips(const char*, CommandLine&)
{
    std::string text;
    for (const ChipType& chip : CHIP_TABLE) {
        char row[128];
        std::snprintf(row, sizeof row,
                      "%-10s device ID %04X, %u program words, %u EEPROM bytes, %u pins\n",
                      chip.name, unsigned(chip.device_id), unsigned(chip.program_words),
                      unsigned(chip.eeprom_bytes), chip.pins);
        text += row;
    }
    answer(text);
}

constexpr OperationRow OPERATIONS[] = {
    {
        .operation = Operation::program,
        .file = FileUse::asked,
        .short_name = 0,
        .erases = true,
        .uses_port = true,
        .long_name = nullptr,
        .usage = nullptr,
        .help_form = "  vizezoro [FILE.hex]",
        .help = "program the chip from FILE; without FILE it is asked for",
        .run = run_program,
    },
    {
        .operation = Operation::read,
        .file = FileUse::one,
        .short_name = 'r',
        .erases = false,
        .uses_port = true,
        .long_name = "read",
        .usage = nullptr,
        .help_form = "  -r, --read FILE.hex",
        .help = "read the whole chip into FILE",
        .run = run_read,
    },
    {
        .operation = Operation::verify,
        .file = FileUse::one,
        .short_name = 0,
        .erases = false,
        .uses_port = true,
        .long_name = "verify",
        .usage = nullptr,
        .help_form = "      --verify FILE.hex",
        .help = "compare the chip with FILE; writes nothing",
        .run = run_verify,
    },
    {
        .operation = Operation::blank_check,
        .file = FileUse::none,
        .short_name = 'b',
        .erases = false,
        .uses_port = true,
        .long_name = "blank-check",
        .usage = nullptr,
        .help_form = "  -b, --blank-check",
        .help = "is the chip erased, its calibration aside?",
        .run = run_blank_check,
    },
    {
        .operation = Operation::erase,
        .file = FileUse::none,
        .short_name = 'e',
        .erases = true,
        .uses_port = true,
        .long_name = "erase",
        .usage = nullptr,
        .help_form = "  -e, --erase",
        .help = "bulk-erase, keeping OSCCAL and the bandgap bits",
        .run = run_erase,
    },
    {
        .operation = Operation::info,
        .file = FileUse::none,
        .short_name = 'i',
        .erases = false,
        .uses_port = true,
        .long_name = "info",
        .usage = nullptr,
        .help_form = "  -i, --info",
        .help = "name the chip, show its calibration, user IDs and "
                "configuration word decoded; writes nothing",
        .run = run_info,
    },
    {
        .operation = Operation::dump,
        .file = FileUse::none,
        .short_name = 0,
        .erases = false,
        .uses_port = true,
        .long_name = "dump",
        .usage = nullptr,
        .help_form = "      --dump",
        .help = "read the whole chip and show it on the screen",
        .run = run_dump,
    },
    {
        .operation = Operation::check_board,
        .file = FileUse::none,
        .short_name = 0,
        .erases = false,
        .uses_port = true,
        .long_name = "check-board",
        .usage = nullptr,
        .help_form = "      --check-board",
        .help = "test the programmer's lines, the socket empty; "
                "then hold each for a meter and identify a chip",
        .run = run_check_board,
    },
    {
        .operation = Operation::make_serial_file,
        .file = FileUse::made,
        .short_name = 0,
        .erases = false,
        .uses_port = false,
        .long_name = "make-serial-file",
        .usage = "--serial-at WHERE [--serial-bytes N] --serial FIRST --count N",
        .help_form = "      --make-serial-file F.num",
        .help = "write a file of serial number records (--serial-at, "
                "--serial FIRST, --count N, --serial-bytes) for --serial-file; "
                "no chip, no port",
        .run = run_make_serial_file,
    },
};

// In the order of OptionId, which is the order of the usage lines.
constexpr OptionRow OPTIONS[] = {
    {
        .id = OptionId::yes,
        .value = OptionValue::none,
        .short_name = 'y',
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::yes,
        .requires_option = OptionId::yes,
        .long_name = "yes",
        .synopsis = "[-y]",
        .help_form = "  -y, --yes",
        .help = "answer \"Proceed?\" with y and skip every key wait",
        .goes_with = {},
        .take = [](const char*, CommandLine& line) { line.yes = true; },
    },
    {
        .id = OptionId::fast,
        .value = OptionValue::none,
        .short_name = 'f',
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::fast,
        .requires_option = OptionId::fast,
        .long_name = "fast",
        .synopsis = "[-f]",
        .help_form = "  -f, --fast",
        // The figure is TIMING's measured one: a whole run of examples/blink.hex.
        .help = "the chip's own timings instead of the standard "
                "ones: a small program's run about 13 times faster",
        .goes_with = {},
        .take = [](const char*, CommandLine& line) { line.fast = true; },
    },
    {
        .id = OptionId::chip,
        .value = OptionValue::required,
        .short_name = 'p',
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::chip,
        .requires_option = OptionId::chip,
        .long_name = "chip",
        .synopsis = "[--chip CHIP]",
        .help_form = "  -p, --chip CHIP",
        .help = "the chip meant (12F629, PIC16F676, ...): another "
                "chip in the socket stops the run before the erase",
        .goes_with = {},
        .take = take_chip,
    },
    {
        .id = OptionId::port,
        .value = OptionValue::required,
        .short_name = 'P',
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::port,
        .requires_option = OptionId::port,
        .long_name = "port",
        .synopsis = "[--port PORT]",
        .help_form = "  -P, --port PORT",
        .help = "the port as VIZEZORO_PORT names it (wins over it)",
        .goes_with = {},
        .take = take_port,
    },
    {
        .id = OptionId::osccal,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::osccal,
        .requires_option = OptionId::osccal,
        .long_name = "osccal",
        .synopsis = "[--osccal VALUE]",
        .help_form = "      --osccal VALUE",
        .help = "the calibration to write after the erase (program "
                "run, --erase; --verify compares it): 0x34NN, or "
                "'file' for the hex file's own word at 0x3FF",
        .goes_with = {Operation::program, Operation::erase, Operation::verify},
        .take = take_osccal,
    },
    {
        .id = OptionId::bandgap,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::bandgap,
        .requires_option = OptionId::bandgap,
        .long_name = "bandgap",
        .synopsis = "[--bandgap N]",
        .help_form = "      --bandgap N",
        .help = "the bandgap bits (0 to 3) to write in place of "
                "the chip's after the erase (program run, --erase)",
        .goes_with = {Operation::program, Operation::erase},
        .take = take_bandgap,
    },
    {
        .id = OptionId::config,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::config,
        .requires_option = OptionId::config,
        .long_name = "config",
        .synopsis = "[--config WORD]",
        .help_form = "      --config WORD",
        .help = "the configuration word in place of the file's "
                "(program run, --verify): 0xNNNN, __CONFIG names "
                "joined by & ('_CP_OFF & _WDTE_OFF & "
                "_FOSC_INTRCIO') or FIELD=VALUE settings "
                "(FOSC=INTRCIO,WDTE=OFF)",
        .goes_with = {Operation::program, Operation::verify},
        .take = take_config,
    },
    {
        .id = OptionId::keep_eeprom,
        .value = OptionValue::none,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::eeprom_from,
        .requires_option = OptionId::keep_eeprom,
        .long_name = "keep-eeprom",
        .synopsis = "[--keep-eeprom]",
        .help_form = "      --keep-eeprom",
        .help = "program run: keep the chip's data EEPROM (read "
                "before the erase, saved, written back), not the "
                "file's; --verify leaves it out",
        .goes_with = {Operation::program, Operation::verify},
        .take = [](const char*, CommandLine& line) { line.keep_eeprom = true; },
    },
    {
        .id = OptionId::eeprom_from,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::eeprom_from, // --keep-eeprom's row names the pair
        .requires_option = OptionId::eeprom_from,
        .long_name = "eeprom-from",
        .synopsis = "[--eeprom-from SAVED.hex]",
        .help_form = "      --eeprom-from SAVED.hex",
        .help = "the data EEPROM bytes of SAVED.hex in place of "
                "FILE's (program run; --verify compares them): "
                "the bytes --keep-eeprom saved, given back",
        .goes_with = {Operation::program, Operation::verify},
        .take =
            [](const char* value, CommandLine& line) {
                // An empty name would reach the file system as the current folder.
                if (*value == '\0') {
                    usage_error("--eeprom-from: the hex file's name is empty");
                }
                line.eeprom_from = value;
            },
    },
    {
        .id = OptionId::repeat,
        .value = OptionValue::none,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::repeat,
        .requires_option = OptionId::repeat,
        .long_name = "repeat",
        .synopsis = "[--repeat [--on-insert] [--count N]]",
        .help_form = "      --repeat",
        .help = "program chip after chip, each with the whole run; "
                "a key between them (space: the next, q: the end)",
        .goes_with = {Operation::program},
        .take = [](const char*, CommandLine& line) { line.repeat = true; },
    },
    {
        .id = OptionId::on_insert,
        .value = OptionValue::none,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::on_insert,
        .requires_option = OptionId::repeat,
        .long_name = "on-insert",
        .synopsis = "",
        .help_form = "      --on-insert",
        .help = "with --repeat: no key, each chip starts as it is "
                "inserted (the socket looked at twice a second)",
        .goes_with = {Operation::program},
        .take = [](const char*, CommandLine& line) { line.on_insert = true; },
    },
    {
        .id = OptionId::count,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::count,
        .requires_option = OptionId::repeat,
        .long_name = "count",
        .synopsis = "",
        .help_form = "      --count N",
        .help = "with --repeat: end once N chips have passed; with "
                "--make-serial-file: how many numbers",
        .goes_with = {Operation::program, Operation::make_serial_file},
        .take = take_count,
    },
    {
        .id = OptionId::serial_at,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::serial_at,
        .requires_option = OptionId::serial_file,
        .long_name = "serial-at",
        .synopsis = "[--serial-file PATH [--serial-at WHERE [--serial-bytes N]] [--serial FIRST] "
                    "[--serial-last N]]",
        .help_form = "      --serial-at WHERE",
        .help = "a serial number in each chip, at eeprom:ADDR, at "
                "retlw:ADDR (as RETLW words at a program address) "
                "or in ids",
        .goes_with = {Operation::program, Operation::make_serial_file},
        .take = take_serial_at,
    },
    {
        .id = OptionId::serial_file,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::serial_file,
        .requires_option = OptionId::serial_file, // a series' file needs --serial-at
        .long_name = "serial-file",
        .synopsis = "",
        .help_form = "      --serial-file PATH",
        .help = "the series' next number, one line, or a file of "
                "serial number records (F.num), each a chip's number "
                "at its place; no number is ever given twice, "
                "whatever ends a run",
        .goes_with = {Operation::program},
        .take =
            [](const char* value, CommandLine& line) {
                if (*value == '\0') {
                    usage_error("--serial-file: the file's name is empty");
                }
                serial_of(line).file = value;
            },
    },
    {
        .id = OptionId::serial_bytes,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::serial_bytes,
        .requires_option = OptionId::serial_at,
        .long_name = "serial-bytes",
        .synopsis = "",
        .help_form = "      --serial-bytes N",
        .help = "how many bytes a number takes at eeprom: and "
                "retlw:, 1 to 4 (2 without it)",
        .goes_with = {Operation::program, Operation::make_serial_file},
        .take = take_serial_bytes,
    },
    {
        .id = OptionId::serial_first,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::serial_first,
        .requires_option = OptionId::serial_file,
        .long_name = "serial",
        .synopsis = "",
        .help_form = "      --serial FIRST",
        .help = "the first number, where the series does not "
                "exist yet (below its next number it is refused); "
                "the first record's with --make-serial-file",
        .goes_with = {Operation::program, Operation::make_serial_file},
        .take =
            [](const char* value, CommandLine& line) {
                take_serial_number(value, serial_of(line).first, "--serial");
            },
    },
    {
        .id = OptionId::serial_last,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::serial_last,
        .requires_option = OptionId::serial_file,
        .long_name = "serial-last",
        .synopsis = "",
        .help_form = "      --serial-last N",
        .help = "the series' last number; none is given past it",
        .goes_with = {Operation::program},
        .take =
            [](const char* value, CommandLine& line) {
                take_serial_number(value, serial_of(line).last, "--serial-last");
            },
    },
    {
        .id = OptionId::serial_db,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::serial_file,
        .requires_option = OptionId::series,
        .long_name = "serial-db",
        .synopsis = "[--serial-db CONNINFO --series NAME]",
        .help_form = "      --serial-db CONNINFO",
        .help = "in place of --serial-file: the series in a "
                "PostgreSQL database (a libpq connection string or "
                "URI), which stations share",
        .goes_with = {Operation::program},
        .take =
            [](const char* value, CommandLine& line) {
                take_conninfo(value, "--serial-db");
                serial_of(line).database = value;
                hide_password_in_argument(const_cast<char*>(value));
            },
    },
    {
        .id = OptionId::series,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::series,
        .requires_option = OptionId::serial_db,
        .long_name = "series",
        .synopsis = "",
        .help_form = "      --series NAME",
        .help = "the series' name in that database",
        .goes_with = {Operation::program},
        .take =
            [](const char* value, CommandLine& line) {
                if (*value == '\0') {
                    usage_error("--series: the name is empty");
                }
                serial_of(line).series = value;
            },
    },
    {
        .id = OptionId::log,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::log,
        .requires_option = OptionId::log,
        .long_name = "log",
        .synopsis = "[--log PATH]",
        .help_form = "      --log PATH",
        .help = "a line of JSON for each chip run, appended whole "
                "under a lock (several programs may share it)",
        .goes_with = {Operation::program},
        .take =
            [](const char* value, CommandLine& line) {
                if (*value == '\0') {
                    usage_error("--log: the file's name is empty");
                }
                line.log = value;
            },
    },
    {
        .id = OptionId::log_db,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::log_db,
        .requires_option = OptionId::log_db,
        .long_name = "log-db",
        .synopsis = "[--log-db CONNINFO]",
        .help_form = "      --log-db CONNINFO",
        .help = "a row for each chip run in a PostgreSQL database, "
                "with the station's host name",
        .goes_with = {Operation::program},
        .take =
            [](const char* value, CommandLine& line) {
                take_conninfo(value, "--log-db");
                line.log_db = value;
                hide_password_in_argument(const_cast<char*>(value));
            },
    },
    {
        .id = OptionId::help,
        .value = OptionValue::none,
        .short_name = 'h',
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::help,
        .requires_option = OptionId::help,
        .long_name = "help",
        .synopsis = nullptr,
        .help_form = "  -h, --help",
        .help = "show this help and exit",
        .goes_with = {},
        .take = [](const char*, CommandLine&) { answer(help_text()); },
    },
    {
        .id = OptionId::version,
        .value = OptionValue::none,
        .short_name = 'V',
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::version,
        .requires_option = OptionId::version,
        .long_name = "version",
        .synopsis = nullptr,
        .help_form = "  -V, --version",
        .help = "show the version and exit",
        .goes_with = {},
        .take = [](const char*, CommandLine&) { answer(VERSION_TEXT); },
    },
    {
        .id = OptionId::list_chips,
        .value = OptionValue::none,
        .short_name = 0,
        .listed_with_operations = true,
        .carried = false,
        .conflicts = OptionId::list_chips,
        .requires_option = OptionId::list_chips,
        .long_name = "list-chips",
        .synopsis = nullptr,
        .help_form = "      --list-chips",
        .help = "list the chips this programmer knows and exit",
        .goes_with = {},
        .take = list_chips,
    },
};

constexpr bool options_in_their_order()
{
    std::size_t index = 0;
    for (const OptionRow& row : OPTIONS) {
        if (std::size_t(row.id) != index++) {
            return false;
        }
    }
    return index == OPTION_COUNT;
}
static_assert(options_in_their_order(), "one row per option, in the order of OptionId");

// getopt_long would take the first of two rows with one name and never reach the second.
constexpr bool every_name_once()
{
    std::string_view longs[std::size(OPERATIONS) + std::size(OPTIONS)];
    char shorts[std::size(OPERATIONS) + std::size(OPTIONS)] = {};
    std::size_t count = 0;
    for (const OperationRow& row : OPERATIONS) {
        longs[count] = row.long_name != nullptr ? row.long_name : "";
        shorts[count++] = row.short_name;
    }
    for (const OptionRow& row : OPTIONS) {
        longs[count] = row.long_name;
        shorts[count++] = row.short_name;
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if ((!longs[i].empty() && longs[i] == longs[j]) ||
                (shorts[i] != 0 && shorts[i] == shorts[j])) {
                return false;
            }
        }
    }
    return true;
}
static_assert(every_name_once(), "each long and short option names one row");

} // namespace

std::span<const OperationRow> operation_rows() { return OPERATIONS; }

std::span<const OptionRow> option_rows() { return OPTIONS; }

const OperationRow& operation_row(Operation operation)
{
    for (const OperationRow& row : OPERATIONS) {
        if (row.operation == operation) {
            return row;
        }
    }
    return OPERATIONS[0];
}

bool option_goes_with(const OptionRow& option, Operation operation)
{
    if (option.goes_with.size() == 0) {
        return true;
    }
    for (const Operation with : option.goes_with) {
        if (with == operation) {
            return true;
        }
    }
    return false;
}
