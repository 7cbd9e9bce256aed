#include "run/command_line.h"

#include "chip/step_helpers.h"
#include "platform/fd_write.h"
#include "platform/process.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const HELP_TEXT =
    "Usage: vizezoro [OPTION]... [FILE.hex]\n"
    "Program a PIC12F629 or PIC12F675 on a NOPPP parallel-port programmer, or read,\n"
    "verify, blank-check, erase or show the chip. The factory calibration (the OSCCAL\n"
    "word at 0x3FF and the bandgap bits) is kept on every operation that erases.\n"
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
    "\n"
    "Options:\n"
    "  -y, --yes                    answer \"Proceed?\" with y and skip every key wait\n"
    "  -f, --fast                   the chip's own timings (about 6 times faster)\n"
    "                               instead of the standard ones\n"
    "      --osccal VALUE           the calibration to write after the erase (program\n"
    "                               run, --erase; --verify compares it): 0x34NN, or\n"
    "                               'file' for the hex file's own word at 0x3FF\n"
    "  -h, --help                   show this help and exit\n"
    "  -V, --version                show the version and exit\n"
    "\n"
    "The port: VIZEZORO_PORT unset (/dev/parport0, else direct access at 0x378), a\n"
    "ppdev device path, 'direct', or 'sim' for the simulated programmer.\n"
    "Exit status: 0 success, 1 failure, 2 a usage error.\n";

const char* const VERSION_TEXT = "vizezoro 1.0\n";

const char* const TRY_HELP = "Try 'vizezoro --help'.\n";

enum LongOnly { OPT_VERIFY = 256, OPT_OSCCAL };

const option LONG_OPTIONS[] = {
    {"read", no_argument, nullptr, 'r'},
    {"verify", no_argument, nullptr, OPT_VERIFY},
    {"blank-check", no_argument, nullptr, 'b'},
    {"erase", no_argument, nullptr, 'e'},
    {"info", no_argument, nullptr, 'i'},
    {"yes", no_argument, nullptr, 'y'},
    {"fast", no_argument, nullptr, 'f'},
    {"osccal", required_argument, nullptr, OPT_OSCCAL},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first file instead of reordering argv (the files are gathered below, so
// options may still follow them); ":": a missing value is told apart from an unknown option.
const char* const SHORT_OPTIONS = "+:rbeiyfhV";

void print_to(int fd, const char* text) { fd_write_all(fd, text, std::strlen(text)); }

[[noreturn]] void usage_error(const char* format, const char* argument = "")
{
    char line[512];
    std::snprintf(line, sizeof line, format, argument);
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
    case Operation::program:
        break;
    }
    return "programming";
}

// The chip's calibration is a RETLW: 0x34 in the high byte, the value in the low one.
void parse_osccal(const char* text, CommandLine& line)
{
    if (std::strcmp(text, "file") == 0) {
        line.osccal = OsccalSource::file;
        return;
    }
    // 0x and one to four hexadecimal digits, nothing else: no sign, no space.
    unsigned value = 0;
    const std::size_t length = std::strlen(text);
    bool ok = length > 2 && length <= 6 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (ok) {
        const std::from_chars_result digits = std::from_chars(text + 2, text + length, value, 16);
        ok = digits.ec == std::errc{} && digits.ptr == text + length;
    }
    if (!ok || !is_calibration_word(std::uint16_t(value))) {
        usage_error("--osccal '%s': give the calibration word as a RETLW, 0x3400 to 0x34FF "
                    "(for example 0x3450), or 'file' for the hex file's word at 0x3FF",
                    text);
    }
    line.osccal = OsccalSource::value;
    line.osccal_value = std::uint16_t(value);
}

void set_operation(CommandLine& line, Operation operation, bool& chosen)
{
    if (chosen && line.operation != operation) {
        char both[64];
        std::snprintf(both, sizeof both, "%s and %s", operation_option(line.operation),
                      operation_option(operation));
        usage_error("%s: choose one operation at a time", both);
    }
    chosen = true;
    line.operation = operation;
}

} // namespace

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
        switch (c) {
        case 'r':
            set_operation(line, Operation::read, operation_chosen);
            break;
        case OPT_VERIFY:
            set_operation(line, Operation::verify, operation_chosen);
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
        case 'y':
            line.yes = true;
            break;
        case 'f':
            line.fast = true;
            break;
        case OPT_OSCCAL:
            parse_osccal(optarg, line);
            osccal_given = true;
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
        if (!files.empty()) {
            char both[600];
            std::snprintf(both, sizeof both, "%s takes no file, but '%.500s' was given",
                          operation_option(line.operation), files[0]);
            usage_error("%s", both);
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
    return line;
}
