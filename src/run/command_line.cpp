// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/command_line.h"

#include "chip/step_helpers.h"
#include "os/fd_write.h"
#include "os/process.h"
#include "run/port_choice.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The usage lines name each operation with the options it takes, as the manual's SYNOPSIS
// does; a test holds the two (and the README's copy) to the same lists.
const char* const HELP_TEXT =
    "Usage: vizezoro [-y] [-f] [--chip CHIP] [--port PORT] [--osccal VALUE] [--bandgap N] "
    "[--config 0xNNNN] [--keep-eeprom] [FILE.hex]\n"
    "  or:  vizezoro --read FILE.hex [-y] [-f] [--chip CHIP] [--port PORT]\n"
    "  or:  vizezoro --verify FILE.hex [-y] [-f] [--chip CHIP] [--port PORT] [--osccal VALUE] "
    "[--config 0xNNNN]\n"
    "  or:  vizezoro --blank-check [-y] [-f] [--chip CHIP] [--port PORT]\n"
    "  or:  vizezoro --erase [-y] [-f] [--chip CHIP] [--port PORT] [--osccal VALUE] [--bandgap N]\n"
    "  or:  vizezoro --info [-y] [-f] [--chip CHIP] [--port PORT]\n"
    "  or:  vizezoro --dump [-y] [-f] [--chip CHIP] [--port PORT]\n"
    "  or:  vizezoro --check-board [-y] [-f] [--chip CHIP] [--port PORT]\n"
    "  or:  vizezoro --help | --version | --list-chips\n"
    "Program a PIC12F629, PIC12F675, PIC16F630 or PIC16F676 on a NOPPP parallel-port\n"
    "programmer, or read, verify, blank-check, erase or show the chip. The factory\n"
    "calibration (the OSCCAL word at 0x3FF and the bandgap bits) is kept on every\n"
    "operation that erases.\n"
    "\n"
    "Operations (one at most; without one, FILE is programmed into the chip):\n"
    "  vizezoro [FILE.hex]          program the chip from FILE; without FILE it is\n"
    "                               asked for\n"
    "  -r, --read FILE.hex          read the whole chip into FILE\n"
    "      --verify FILE.hex        compare the chip with FILE; writes nothing\n"
    "  -b, --blank-check            is the chip erased, its calibration aside?\n"
    "  -e, --erase                  bulk-erase, keeping OSCCAL and the bandgap bits\n"
    "  -i, --info                   name the chip, show its calibration, user IDs and\n"
    "                               configuration word decoded; writes nothing\n"
    "      --dump                   read the whole chip and show it on the screen\n"
    "      --check-board            test the programmer's lines, the socket empty; then\n"
    "                               hold each line for a meter and identify a chip\n"
    "      --list-chips             list the chips this programmer knows and exit\n"
    "\n"
    "Options:\n"
    "  -p, --chip CHIP              the chip meant (12F629, PIC16F676, ...): any other\n"
    "                               chip in the socket stops the run before the erase\n"
    "  -y, --yes                    answer \"Proceed?\" with y and skip every key wait\n"
    "  -f, --fast                   the chip's own timings (about 6 times faster)\n"
    "                               instead of the standard ones\n"
    "      --osccal VALUE           the calibration to write after the erase (program\n"
    "                               run, --erase; --verify compares it): 0x34NN, or\n"
    "                               'file' for the hex file's own word at 0x3FF\n"
    "      --config 0xNNNN          the configuration word (14 bits) in place of the\n"
    "                               file's (program run, --verify)\n"
    "      --keep-eeprom            program run: keep the chip's data EEPROM (read\n"
    "                               before the erase, written back) instead of\n"
    "                               writing the file's\n"
    "      --bandgap N              the bandgap bits to write after the erase (program\n"
    "                               run, --erase) in place of the chip's: 0 to 3\n"
    "  -P, --port PORT              the port, as VIZEZORO_PORT names it (wins over it)\n"
    "  -h, --help                   show this help and exit\n"
    "  -V, --version                show the version and exit\n"
    "\n"
    "A value goes as --read=FILE, --read FILE, -rFILE or -r FILE.\n"
    "The port: VIZEZORO_PORT unset (/dev/parport0, else direct access at 0x378), a\n"
    "ppdev device path, 'direct', 'gpio:CHIP' for GPIO lines (VIZEZORO_GPIO_LINES maps\n"
    "the pins), or 'sim' for the simulated programmer.\n"
    "Exit status: 0 success, 1 failure, 2 a usage error.\n";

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

const char* const TRY_HELP = "Try 'vizezoro --help'.\n";

enum LongOnly {
    OPT_VERIFY = 256,
    OPT_OSCCAL,
    OPT_CONFIG,
    OPT_KEEP_EEPROM,
    OPT_DUMP,
    OPT_BANDGAP,
    OPT_CHECK_BOARD,
    OPT_LIST_CHIPS,
};

const option LONG_OPTIONS[] = {
    // The file of --read and --verify: attached (--read=FILE, -rFILE) it comes as the value;
    // standing apart (--read FILE) it is the one file operand, so that the forms that put it
    // elsewhere (FILE --read, --read -y FILE) keep working.
    {"read", optional_argument, nullptr, 'r'},
    {"verify", optional_argument, nullptr, OPT_VERIFY},
    {"blank-check", no_argument, nullptr, 'b'},
    {"erase", no_argument, nullptr, 'e'},
    {"info", no_argument, nullptr, 'i'},
    {"dump", no_argument, nullptr, OPT_DUMP},
    {"keep-eeprom", no_argument, nullptr, OPT_KEEP_EEPROM},
    {"yes", no_argument, nullptr, 'y'},
    {"fast", no_argument, nullptr, 'f'},
    {"osccal", required_argument, nullptr, OPT_OSCCAL},
    {"config", required_argument, nullptr, OPT_CONFIG},
    {"bandgap", required_argument, nullptr, OPT_BANDGAP},
    {"check-board", no_argument, nullptr, OPT_CHECK_BOARD},
    {"chip", required_argument, nullptr, 'p'},
    {"list-chips", no_argument, nullptr, OPT_LIST_CHIPS},
    {"port", required_argument, nullptr, 'P'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first file instead of reordering argv (the files are gathered below, so
// options may still follow them); ":": a missing value is told apart from an unknown option.
const char* const SHORT_OPTIONS = "+:r::beiyfhVp:P:";

void print_to(int fd, const char* text) { fd_write_all(fd, text, std::strlen(text)); }

[[noreturn]] __attribute__((format(printf, 1, 2))) void usage_error(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    print_to(STDERR_FILENO, "vizezoro: ");
    print_to(STDERR_FILENO, line);
    print_to(STDERR_FILENO, "\n");
    print_to(STDERR_FILENO, TRY_HELP);
    leave_process(2);
}

// The refusal for the long option `arg` ("--name" or "--name=value") that getopt did not take.
[[noreturn]] void bad_long_option(const char* arg)
{
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    const std::size_t length = equals != nullptr ? std::size_t(equals - name) : std::strlen(name);
    int matches = 0;
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name, length) == 0) {
            if (o->name[length] == '\0' && equals != nullptr && o->has_arg == no_argument) {
                usage_error("option '%s' takes no value", arg);
            }
            ++matches;
        }
    }
    usage_error(matches > 1 ? "option '%s' is ambiguous" : "unknown option '%s'", arg);
}

const char* operation_option(Operation operation)
{
    switch (operation) {
    case Operation::read:
        return "--read";
    case Operation::verify:
        return "--verify";
    case Operation::blank_check:
        return "--blank-check";
    case Operation::erase:
        return "--erase";
    case Operation::info:
        return "--info";
    case Operation::dump:
        return "--dump";
    case Operation::check_board:
        return "--check-board";
    case Operation::program:
        break;
    }
    return "programming";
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
void parse_osccal(const char* text, CommandLine& line)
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
void parse_bandgap(const char* text, CommandLine& line)
{
    const bool ok = text[0] >= '0' && text[0] <= '3' && text[1] == '\0';
    if (!ok) {
        usage_error("--bandgap '%s': give the bandgap bits as 0, 1, 2 or 3 (as the run shows "
                    "them: Bandgap = 0x1 is 1)",
                    text);
    }
    line.bandgap = unsigned(text[0] - '0');
}

// One chip a line: what the table knows of it.
[[noreturn]] void list_chips()
{
    for (const ChipType& chip : CHIP_TABLE) {
        char row[128];
        std::snprintf(row, sizeof row,
                      "%-10s device ID %04X, %u program words, %u EEPROM bytes, "
                      "%u pins\n",
                      chip.name, unsigned(chip.device_id), unsigned(chip.program_words),
                      unsigned(chip.eeprom_bytes), chip.pins);
        print_to(STDOUT_FILENO, row);
    }
    leave_process(0);
}

void set_operation(CommandLine& line, Operation operation, bool& chosen)
{
    if (chosen && line.operation != operation) {
        usage_error("%s and %s: choose one operation at a time", operation_option(line.operation),
                    operation_option(operation));
    }
    chosen = true;
    line.operation = operation;
}

} // namespace

bool operation_erases(Operation operation)
{
    return operation == Operation::program || operation == Operation::erase;
}

CommandLine parse_command_line(int argc, char** argv)
{
    CommandLine line;
    bool operation_chosen = false;
    bool osccal_given = false;
    std::vector<const char*> files;

    // "+" keeps getopt from reordering argv; the files are gathered here instead, so that
    // options may still stand after them and "--" ends the options.
    opterr = 0;
    optind = 0; // a full restart of getopt's scan, also when called a second time
    while (optind < argc) {
        const int at = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (c == -1) {
            if (optind >= argc) {
                break;
            }
            if (std::strcmp(argv[optind - 1], "--") == 0) {
                // Everything after "--" is a file, whatever it looks like.
                for (int i = optind; i < argc; ++i) {
                    files.push_back(argv[i]);
                }
                break;
            }
            files.push_back(argv[optind]);
            ++optind;
            continue;
        }
        // getopt_long gives an option of required_argument its value always; the analyzer
        // cannot know it, and --read and --verify have theirs only attached.
        const char* const value = optarg != nullptr ? optarg : "";
        switch (c) {
        case 'r':
        case OPT_VERIFY:
            set_operation(line, c == 'r' ? Operation::read : Operation::verify, operation_chosen);
            if (optarg != nullptr) {
                files.push_back(optarg);
            }
            break;
        case 'b':
            set_operation(line, Operation::blank_check, operation_chosen);
            break;
        case 'e':
            set_operation(line, Operation::erase, operation_chosen);
            break;
        case 'i':
            set_operation(line, Operation::info, operation_chosen);
            break;
        case OPT_DUMP:
            set_operation(line, Operation::dump, operation_chosen);
            break;
        case OPT_KEEP_EEPROM:
            line.keep_eeprom = true;
            break;
        case OPT_CHECK_BOARD:
            set_operation(line, Operation::check_board, operation_chosen);
            break;
        case 'p':
            line.chip = chip_named(value);
            if (line.chip == nullptr) {
                usage_error("--chip '%s': not a chip this programmer knows; use one of %s", value,
                            chip_names().c_str());
            }
            break;
        case OPT_LIST_CHIPS:
            list_chips();
        case 'y':
            line.yes = true;
            break;
        case 'f':
            line.fast = true;
            break;
        case OPT_OSCCAL:
            parse_osccal(value, line);
            osccal_given = true;
            break;
        case OPT_CONFIG: {
            unsigned word = 0;
            if (!parse_word(value, word) || word > 0x3FFF) {
                usage_error("--config '%s': give the configuration word as 14 bits, 0x0000 to "
                            "0x3FFF (for example 0x31E4)",
                            value);
            }
            line.config = std::uint16_t(word);
            break;
        }
        case OPT_BANDGAP:
            parse_bandgap(value, line);
            break;
        case 'P':
            if (*value != '\0' && !names_a_port(value)) {
                usage_error("--port '%s': not a port: a ppdev device such as /dev/parport0, "
                            "direct, gpio:CHIP or sim",
                            value);
            }
            line.port = value;
            break;
        case 'h':
            print_to(STDOUT_FILENO, HELP_TEXT);
            leave_process(0);
        case 'V':
            print_to(STDOUT_FILENO, VERSION_TEXT);
            leave_process(0);
        case ':':
            usage_error("option '%s' needs a value", argv[optind - 1]);
        default:
            if (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
                bad_long_option(argv[at]);
            }
            const char option_text[3] = {'-', char(optopt), '\0'};
            usage_error("unknown option '%s'", option_text);
        }
    }

    for (const char* file : files) {
        // An empty name would reach the file system as the current folder.
        if (*file == '\0') {
            usage_error("%s: the hex file's name is empty", operation_option(line.operation));
        }
    }
    switch (line.operation) {
    case Operation::program:
        // As the one fixed run always has: one file is the path, none or several mean that it
        // is asked for.
        if (files.size() == 1) {
            line.has_file = true;
            line.file = files[0];
        }
        break;
    case Operation::read:
    case Operation::verify:
        if (files.empty()) {
            usage_error("%s needs the hex file to work on", operation_option(line.operation));
        }
        if (files.size() > 1) {
            usage_error("%s takes one hex file, not several", operation_option(line.operation));
        }
        line.has_file = true;
        line.file = files[0];
        break;
    case Operation::blank_check:
    case Operation::erase:
    case Operation::info:
    case Operation::dump:
    case Operation::check_board:
        if (!files.empty()) {
            usage_error("%s takes no file, but '%.500s' was given",
                        operation_option(line.operation), files[0]);
        }
        break;
    }
    if (osccal_given) {
        if (line.operation != Operation::program && line.operation != Operation::erase &&
            line.operation != Operation::verify) {
            usage_error("--osccal goes with programming, --erase or --verify, not with %s",
                        operation_option(line.operation));
        }
        if (line.osccal == OsccalSource::file && line.operation == Operation::erase) {
            usage_error("--osccal file needs a hex file, and %s takes none", "--erase");
        }
    }
    if (line.config && line.operation != Operation::program &&
        line.operation != Operation::verify) {
        usage_error("--config goes with programming or --verify, not with %s",
                    operation_option(line.operation));
    }
    if (line.keep_eeprom && line.operation != Operation::program) {
        usage_error("--keep-eeprom goes with programming, not with %s",
                    operation_option(line.operation));
    }
    if (line.bandgap && !operation_erases(line.operation)) {
        usage_error("--bandgap goes with programming or --erase, not with %s",
                    operation_option(line.operation));
    }
    return line;
}
