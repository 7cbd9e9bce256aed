// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/command_line.h"

#include "image/chip_table.h"
#include "image/configuration_names.h"
#include "os/fd_write.h"
#include "os/printable.h"
#include "os/process.h"
#include "run/operation_table.h"
#include "run/production/serial_numbers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const INTRODUCTION =
    "Program a PIC12F629, PIC12F675, PIC16F630 or PIC16F676 on a NOPPP parallel-port\n"
    "programmer, or read, verify, blank-check, erase or show the chip. The factory\n"
    "calibration (the OSCCAL word at 0x3FF and the bandgap bits) is kept on every\n"
    "operation that erases.\n";

const char* const CLOSING =
    "A value goes as --read=FILE, --read FILE, -rFILE or -r FILE.\n"
    "The port: VIZEZORO_PORT unset (/dev/parport0, else direct access at 0x378), a\n"
    "ppdev device path, 'direct', 'gpio:CHIP' for GPIO lines (VIZEZORO_GPIO_LINES\n"
    "maps the pins), 'ftdi:' for an FTDI USB adapter's pins (VIZEZORO_FTDI_LINES\n"
    "maps them), 'sim' for the simulated programmer, or 'gpio:sim', 'ftdi:sim' or\n"
    "'ppdev:sim' for simulated lines, adapter or port in front of it.\n"
    "Exit status: 0 success, 1 failure, 2 a usage error.\n";

// The help's texts start in this column, after the forms; no line of --help goes past the
// width of a terminal of 80 columns.
constexpr std::size_t HELP_COLUMN = 31;
constexpr std::size_t HELP_WIDTH = 80;
// A usage line that goes on continues under the first word after "vizezoro".
constexpr std::size_t USAGE_CONTINUED = 16;

// getopt_long's value for each row: the short option's letter, else a number past every
// character, one for each row of the two tables.
constexpr int FIRST_LONG_ONLY = 256;
int option_value_of_operation(std::size_t index, const OperationRow& row)
{
    return row.short_name != 0 ? row.short_name : FIRST_LONG_ONLY + int(index);
}
int option_value_of_option(std::size_t index, const OptionRow& row)
{
    return row.short_name != 0 ? row.short_name
                               : FIRST_LONG_ONLY + int(operation_rows().size() + index);
}

// "--read", or "programming" for the run that has no option, as the refusals name them.
std::string operation_name(Operation operation)
{
    const OperationRow& row = operation_row(operation);
    return row.long_name != nullptr ? std::string("--") + row.long_name : "programming";
}

std::string option_name(const OptionRow& row) { return std::string("--") + row.long_name; }

// Appends `words` to `text`, whose last line is `column` characters long so far: each word
// after a blank where it fits within HELP_WIDTH, else at the start of a new line indented to
// `indent`.
void append_wrapped(std::string& text, std::size_t column, std::size_t indent,
                    const std::vector<std::string>& words)
{
    bool first = true;
    for (const std::string& word : words) {
        if (!first && column + 1 + word.size() > HELP_WIDTH) {
            text += '\n';
            text.append(indent, ' ');
            column = indent;
        } else if (!first) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
    }
}

// The form and its text, one paragraph filled to the width from the text's column on.
void add_help_row(std::string& text, const char* form, const char* help)
{
    std::string line = form;
    line.append(line.size() < HELP_COLUMN ? HELP_COLUMN - line.size() : 1, ' ');
    text += line;
    std::vector<std::string> words;
    std::istringstream in(help);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    append_wrapped(text, line.size(), HELP_COLUMN, words);
    text += '\n';
}

// "[-y] [-f] [--chip CHIP] ...": the options that go with `operation`, as the usage lines
// and the manual's SYNOPSIS list them.
// A form too long for one line may break before any bracket, an inner one too: the
// serial-number options' form is longer than a line.
std::vector<std::string> usage_options(Operation operation)
{
    std::vector<std::string> items;
    for (const OptionRow& row : option_rows()) {
        if (row.synopsis != nullptr && *row.synopsis != '\0' && option_goes_with(row, operation)) {
            const std::string form = row.synopsis;
            std::size_t start = 0;
            for (std::size_t at = form.find(" [", 1); at != std::string::npos;
                 at = form.find(" [", start)) {
                items.push_back(form.substr(start, at - start));
                start = at + 1;
            }
            items.push_back(form.substr(start));
        }
    }
    return items;
}

// The options of a usage line given whole: an option with its value stays on one line.
std::vector<std::string> usage_items(const std::string& form)
{
    std::vector<std::string> items;
    std::istringstream in(form);
    for (std::string word; in >> word;) {
        if (items.empty() || word[0] == '-' || word[0] == '[') {
            items.push_back(word);
        } else {
            items.back() += ' ' + word;
        }
    }
    return items;
}

// The usage lines, an operation's form broken between its options where it is too long.
std::string usage_lines()
{
    std::string text;
    for (const OperationRow& row : operation_rows()) {
        std::string head = text.empty() ? "Usage: vizezoro" : "  or:  vizezoro";
        if (row.long_name != nullptr) {
            head += std::string(" --") + row.long_name;
            if (row.file == FileUse::one) {
                head += " FILE.hex";
            } else if (row.file == FileUse::made) {
                head += " F.num";
            }
        }
        std::vector<std::string> items =
            row.usage != nullptr ? usage_items(row.usage) : usage_options(row.operation);
        if (row.file == FileUse::asked) {
            items.emplace_back("[FILE.hex]");
        }
        items.insert(items.begin(), head);
        append_wrapped(text, 0, USAGE_CONTINUED, items);
        text += "\n";
    }
    // The options that answer on their own.
    std::string alone;
    for (const OptionRow& row : option_rows()) {
        if (row.synopsis == nullptr) {
            alone += (alone.empty() ? "" : " | ") + option_name(row);
        }
    }
    return text + "  or:  vizezoro " + alone + "\n";
}

void print_to(int fd, const std::string& text) { fd_write_all(fd, text.data(), text.size()); }

// The refusal for the long option `arg` ("--name" or "--name=value") that getopt did not take.
[[noreturn]] void bad_long_option(const char* arg, const std::vector<option>& options)
{
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    const std::size_t length = equals != nullptr ? std::size_t(equals - name) : std::strlen(name);
    int matches = 0;
    for (const option& o : options) {
        if (o.name != nullptr && std::strncmp(o.name, name, length) == 0) {
            if (o.name[length] == '\0' && equals != nullptr && o.has_arg == no_argument) {
                usage_error("option '%s' takes no value", arg);
            }
            ++matches;
        }
    }
    usage_error(matches > 1 ? "option '%s' is ambiguous" : "unknown option '%s'", arg);
}

// The getopt_long tables of the two tables' rows. "+": stop at the first file instead of
// reordering argv (the files are gathered by the parser, so options may still follow them);
// ":": a missing value is told apart from an unknown option.
struct GetoptTables {
    std::vector<option> long_options;
    std::string short_options = "+:";
};

GetoptTables getopt_tables()
{
    GetoptTables tables;
    const auto add = [&](const char* long_name, char short_name, int has_arg, int value) {
        tables.long_options.push_back({long_name, has_arg, nullptr, value});
        if (short_name != 0) {
            tables.short_options += short_name;
            tables.short_options += has_arg == required_argument   ? ":"
                                    : has_arg == optional_argument ? "::"
                                                                   : "";
        }
    };
    std::size_t index = 0;
    for (const OperationRow& row : operation_rows()) {
        // The file of --read and --verify: attached (--read=FILE, -rFILE) it comes as the
        // value; standing apart (--read FILE) it is the one file operand, so that the forms
        // that put it elsewhere (FILE --read, --read -y FILE) keep working.
        if (row.long_name != nullptr) {
            add(row.long_name, row.short_name,
                row.file == FileUse::one || row.file == FileUse::made ? optional_argument
                                                                      : no_argument,
                option_value_of_operation(index, row));
        }
        ++index;
    }
    index = 0;
    for (const OptionRow& row : option_rows()) {
        add(row.long_name, row.short_name,
            row.value == OptionValue::required ? required_argument : no_argument,
            option_value_of_option(index, row));
        ++index;
    }
    tables.long_options.push_back({nullptr, 0, nullptr, 0});
    return tables;
}

struct Parse {
    CommandLine line;
    bool operation_chosen = false;
    std::vector<const char*> files;
};

void choose_operation(Parse& parse, Operation operation)
{
    if (parse.operation_chosen && parse.line.operation != operation) {
        usage_error("%s and %s: choose one operation at a time",
                    operation_name(parse.line.operation).c_str(),
                    operation_name(operation).c_str());
    }
    parse.operation_chosen = true;
    parse.line.operation = operation;
}

// Takes the option whose getopt value is `c`; false when no row has that value.
bool take_option(Parse& parse, int c)
{
    std::size_t index = 0;
    for (const OperationRow& row : operation_rows()) {
        if (row.long_name != nullptr && c == option_value_of_operation(index, row)) {
            choose_operation(parse, row.operation);
            if (optarg != nullptr) {
                parse.files.push_back(optarg);
            }
            return true;
        }
        ++index;
    }
    index = 0;
    for (const OptionRow& row : option_rows()) {
        if (c == option_value_of_option(index, row)) {
            // getopt_long gives an option with a value its value always; the analyzer
            // cannot know it.
            const char* const value = optarg != nullptr ? optarg : "";
            parse.line.given[std::size_t(row.id)] = value;
            row.take(value, parse.line);
            return true;
        }
        ++index;
    }
    return false;
}

// The file operands, as the operation takes them.
void take_files(Parse& parse)
{
    CommandLine& line = parse.line;
    const std::string name = operation_name(line.operation);
    for (const char* file : parse.files) {
        // An empty name would reach the file system as the current folder.
        if (*file == '\0') {
            usage_error("%s: the %s name is empty", name.c_str(),
                        operation_row(line.operation).file == FileUse::made ? "file's"
                                                                            : "hex file's");
        }
    }
    switch (operation_row(line.operation).file) {
    case FileUse::asked:
        // As the one fixed run always has: one file is the path, none or several mean that it
        // is asked for.
        if (parse.files.size() == 1) {
            line.has_file = true;
            line.file = parse.files[0];
        }
        break;
    case FileUse::one:
        if (parse.files.empty()) {
            usage_error("%s needs the hex file to work on", name.c_str());
        }
        if (parse.files.size() > 1) {
            usage_error("%s takes one hex file, not several", name.c_str());
        }
        line.has_file = true;
        line.file = parse.files[0];
        break;
    case FileUse::made:
        if (parse.files.size() != 1) {
            usage_error("%s takes the one file it makes", name.c_str());
        }
        line.has_file = true;
        line.file = parse.files[0];
        break;
    case FileUse::none:
        if (!parse.files.empty()) {
            usage_error("%s takes no file, but '%.500s' was given", name.c_str(), parse.files[0]);
        }
        break;
    }
}

// --make-serial-file: where the numbers go, the first and how many, all of them fitting.
void check_making(const CommandLine& line)
{
    for (const OptionId needed : {OptionId::serial_at, OptionId::serial_first, OptionId::count}) {
        if (!line.has(needed)) {
            usage_error("--make-serial-file needs %s",
                        option_name(option_rows()[std::size_t(needed)]).c_str());
        }
    }
    const SerialOptions& serial = *line.serial;
    const std::uint64_t last = *serial.first + *line.count - 1;
    if (last > largest_serial_in(serial)) {
        std::string room = std::to_string(serial.bytes) + " bytes";
        if (serial.place == SerialPlace::ids) {
            room = "the user IDs (four digits, up to 65535)";
        } else if (serial.place == SerialPlace::eeprom) {
            room += " of EEPROM, whose largest has every bit set, as erased cells read";
        }
        usage_error("--serial %llu --count %u: the last number, %llu, does not fit in %s",
                    static_cast<unsigned long long>(*serial.first), *line.count,
                    static_cast<unsigned long long>(last), room.c_str());
    }
}

// --serial-file: a series' file needs --serial-at to say where its numbers go; a file of
// records says it itself, and each record is its number.
void check_serial_file(const CommandLine& line)
{
    if (!serial_file_holds_records(line.serial->file)) {
        if (!line.has(OptionId::serial_at)) {
            usage_error("--serial-file needs --serial-at");
        }
        return;
    }
    for (const OptionId series : {OptionId::serial_first, OptionId::serial_last}) {
        if (line.has(series)) {
            usage_error("%s: %.300s is a file of serial number records, whose records are the "
                        "numbers; %s goes with a file of a series' next number",
                        option_name(option_rows()[std::size_t(series)]).c_str(),
                        printable(line.serial->file).c_str(),
                        option_name(option_rows()[std::size_t(series)]).c_str());
        }
    }
}

// --config by names: the chip's own names where --chip says which chip is meant, which may
// come after --config on the line.
void take_configuration_names(CommandLine& line)
{
    const std::optional<std::string>& text = line.given[std::size_t(OptionId::config)];
    if (!text || line.config) {
        return;
    }
    const NamedConfiguration named = configuration_of_names(*text, line.chip);
    if (!named.named) {
        usage_error("--config '%s': %s", printable(*text).c_str(), named.problem.c_str());
    }
    line.config = named.word;
}

// Each option given goes with the operation chosen.
void check_options(const CommandLine& line)
{
    for (const OptionRow& row : option_rows()) {
        if (!line.has(row.id) || option_goes_with(row, line.operation)) {
            continue;
        }
        std::string with;
        const std::size_t count = row.goes_with.size();
        std::size_t k = 0;
        for (const Operation operation : row.goes_with) {
            with += k == 0 ? "" : k + 1 == count ? " or " : ", ";
            with += operation_name(operation);
            ++k;
        }
        usage_error("%s goes with %s, not with %s", option_name(row).c_str(), with.c_str(),
                    operation_name(line.operation).c_str());
    }
    for (const OptionRow& row : option_rows()) {
        if (row.conflicts != row.id && line.has(row.id) && line.has(row.conflicts)) {
            usage_error("%s and %s: give one of them", option_name(row).c_str(),
                        option_name(option_rows()[std::size_t(row.conflicts)]).c_str());
        }
    }
    // A need holds where the option needed goes with the operation: --count needs --repeat in
    // a program run, not with --make-serial-file, where no chip is counted.
    for (const OptionRow& row : option_rows()) {
        const OptionRow& needed = option_rows()[std::size_t(row.requires_option)];
        // The series' database stands in for the serial file wherever an option needs one.
        const bool stood_in = needed.id == OptionId::serial_file && line.has(OptionId::serial_db);
        if (row.requires_option != row.id && line.has(row.id) && !line.has(needed.id) &&
            option_goes_with(needed, line.operation) && !stood_in) {
            usage_error("%s needs %s", option_name(row).c_str(), option_name(needed).c_str());
        }
    }
    // Its row needs --series; the place comes with --serial-at, which needs a source.
    if (line.has(OptionId::serial_db) && !line.has(OptionId::serial_at)) {
        usage_error("--serial-db needs --serial-at");
    }
    if (line.operation == Operation::make_serial_file) {
        check_making(line);
    } else if (line.serial && line.has(OptionId::serial_file)) {
        check_serial_file(line);
    }
    if (line.serial) {
        const SerialOptions& serial = *line.serial;
        if (serial.place == SerialPlace::ids && line.has(OptionId::serial_bytes)) {
            usage_error("--serial-bytes goes with --serial-at eeprom: and retlw:; ids take four "
                        "digits");
        }
        const unsigned room =
            serial.place == SerialPlace::eeprom ? CHIP_EEPROM_BYTES : unsigned(OSCCAL_ADDRESS);
        if (serial.place != SerialPlace::ids && serial.address + serial.bytes > room) {
            usage_error("--serial-at %s with %u bytes runs past %s",
                        line.given[std::size_t(OptionId::serial_at)]->c_str(), serial.bytes,
                        serial.place == SerialPlace::eeprom
                            ? "the EEPROM's last byte, 0x7F"
                            : "program word 0x3FE, into the calibration at 0x3FF");
        }
        if (serial.place == SerialPlace::eeprom && line.keep_eeprom) {
            usage_error("--serial-at eeprom: and --keep-eeprom: the kept EEPROM is the chip's "
                        "own, the number would not go in");
        }
    }
    if (line.osccal == OsccalSource::file && operation_row(line.operation).file == FileUse::none) {
        usage_error("--osccal file needs a hex file, and %s takes none",
                    operation_name(line.operation).c_str());
    }
}

} // namespace

bool operation_erases(Operation operation) { return operation_row(operation).erases; }

void usage_error(const char* format, ...)
{
    // Room for a refusal that lists every configuration name.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    print_to(STDERR_FILENO, std::string("vizezoro: ") + line + "\n" + "Try 'vizezoro --help'.\n");
    leave_process(2);
}

std::string help_text()
{
    std::string text = usage_lines() + INTRODUCTION;
    text += "\nOperations (one at most; without one, FILE is programmed into the chip):\n";
    for (const OperationRow& row : operation_rows()) {
        add_help_row(text, row.help_form, row.help);
    }
    for (const OptionRow& row : option_rows()) {
        if (row.listed_with_operations) {
            add_help_row(text, row.help_form, row.help);
        }
    }
    text += "\nOptions:\n";
    for (const OptionRow& row : option_rows()) {
        if (!row.listed_with_operations) {
            add_help_row(text, row.help_form, row.help);
        }
    }
    return text + "\n" + CLOSING;
}

CommandLine parse_command_line(int argc, char** argv)
{
    const GetoptTables tables = getopt_tables();
    Parse parse;

    opterr = 0;
    optind = 0; // a full restart of getopt's scan, also when called a second time
    while (optind < argc) {
        const int at = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, tables.short_options.c_str(),
                                  tables.long_options.data(), nullptr);
        if (c == -1) {
            if (optind >= argc) {
                break;
            }
            if (std::strcmp(argv[optind - 1], "--") == 0) {
                // Everything after "--" is a file, whatever it looks like.
                for (int i = optind; i < argc; ++i) {
                    parse.files.push_back(argv[i]);
                }
                break;
            }
            parse.files.push_back(argv[optind]);
            ++optind;
            continue;
        }
        if (c == ':') {
            usage_error("option '%s' needs a value", argv[optind - 1]);
        }
        if (!take_option(parse, c)) {
            if (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
                bad_long_option(argv[at], tables.long_options);
            }
            const char option_text[3] = {'-', char(optopt), '\0'};
            usage_error("unknown option '%s'", option_text);
        }
    }
    take_files(parse);
    take_configuration_names(parse.line);
    check_options(parse.line);
    return parse.line;
}
