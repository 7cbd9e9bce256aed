// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/operation_table.h"

#include "chip/step_helpers.h"
#include "image/chip_table.h"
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

void take_config(const char* text, CommandLine& line)
{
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
        .long_name = nullptr,
        .help_form = "  vizezoro [FILE.hex]",
        .help = "program the chip from FILE; without FILE it is\nasked for",
        .run = run_program,
    },
    {
        .operation = Operation::read,
        .file = FileUse::one,
        .short_name = 'r',
        .erases = false,
        .long_name = "read",
        .help_form = "  -r, --read FILE.hex",
        .help = "read the whole chip into FILE",
        .run = run_read,
    },
    {
        .operation = Operation::verify,
        .file = FileUse::one,
        .short_name = 0,
        .erases = false,
        .long_name = "verify",
        .help_form = "      --verify FILE.hex",
        .help = "compare the chip with FILE; writes nothing",
        .run = run_verify,
    },
    {
        .operation = Operation::blank_check,
        .file = FileUse::none,
        .short_name = 'b',
        .erases = false,
        .long_name = "blank-check",
        .help_form = "  -b, --blank-check",
        .help = "is the chip erased, its calibration aside?",
        .run = run_blank_check,
    },
    {
        .operation = Operation::erase,
        .file = FileUse::none,
        .short_name = 'e',
        .erases = true,
        .long_name = "erase",
        .help_form = "  -e, --erase",
        .help = "bulk-erase, keeping OSCCAL and the bandgap bits",
        .run = run_erase,
    },
    {
        .operation = Operation::info,
        .file = FileUse::none,
        .short_name = 'i',
        .erases = false,
        .long_name = "info",
        .help_form = "  -i, --info",
        .help = "name the chip, show its calibration, user IDs and\n"
                "configuration word decoded; writes nothing",
        .run = run_info,
    },
    {
        .operation = Operation::dump,
        .file = FileUse::none,
        .short_name = 0,
        .erases = false,
        .long_name = "dump",
        .help_form = "      --dump",
        .help = "read the whole chip and show it on the screen",
        .run = run_dump,
    },
    {
        .operation = Operation::check_board,
        .file = FileUse::none,
        .short_name = 0,
        .erases = false,
        .long_name = "check-board",
        .help_form = "      --check-board",
        .help = "test the programmer's lines, the socket empty; then\n"
                "hold each line for a meter and identify a chip",
        .run = run_check_board,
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
        .long_name = "fast",
        .synopsis = "[-f]",
        .help_form = "  -f, --fast",
        // The figure is TIMING's measured one: a whole run of examples/blink.hex.
        .help = "the chip's own timings instead of the standard\n"
                "ones: a small program's run about 9 times faster",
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
        .long_name = "chip",
        .synopsis = "[--chip CHIP]",
        .help_form = "  -p, --chip CHIP",
        .help = "the chip meant (12F629, PIC16F676, ...): any other\n"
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
        .long_name = "port",
        .synopsis = "[--port PORT]",
        .help_form = "  -P, --port PORT",
        .help = "the port, as VIZEZORO_PORT names it (wins over it)",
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
        .long_name = "osccal",
        .synopsis = "[--osccal VALUE]",
        .help_form = "      --osccal VALUE",
        .help = "the calibration to write after the erase (program\n"
                "run, --erase; --verify compares it): 0x34NN, or\n"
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
        .long_name = "bandgap",
        .synopsis = "[--bandgap N]",
        .help_form = "      --bandgap N",
        .help = "the bandgap bits to write after the erase (program\n"
                "run, --erase) in place of the chip's: 0 to 3",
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
        .long_name = "config",
        .synopsis = "[--config 0xNNNN]",
        .help_form = "      --config 0xNNNN",
        .help = "the configuration word (14 bits) in place of the\n"
                "file's (program run, --verify)",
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
        .long_name = "keep-eeprom",
        .synopsis = "[--keep-eeprom]",
        .help_form = "      --keep-eeprom",
        .help = "program run: keep the chip's data EEPROM (read\n"
                "before the erase, saved, written back) instead of\n"
                "writing the file's; --verify leaves the EEPROM out",
        .goes_with = {Operation::program, Operation::verify},
        .take = [](const char*, CommandLine& line) { line.keep_eeprom = true; },
    },
    {
        .id = OptionId::eeprom_from,
        .value = OptionValue::required,
        .short_name = 0,
        .listed_with_operations = false,
        .carried = true,
        .conflicts = OptionId::keep_eeprom,
        .long_name = "eeprom-from",
        .synopsis = "[--eeprom-from SAVED.hex]",
        .help_form = "      --eeprom-from SAVED.hex",
        .help = "the data EEPROM bytes of SAVED.hex in place of\n"
                "FILE's (program run; --verify compares them):\n"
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
        .id = OptionId::help,
        .value = OptionValue::none,
        .short_name = 'h',
        .listed_with_operations = false,
        .carried = false,
        .conflicts = OptionId::help,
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
