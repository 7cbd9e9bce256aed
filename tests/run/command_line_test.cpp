// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The command line through the real binary: help, version and every usage error are
// answered before the port is opened, so they work where no port exists.
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::map<std::string, std::string> NO_SUCH_PORT{{"VIZEZORO_PORT", "/dev/no-such-parport"}};

// The __CONFIG names of the 12F629/675 headers, and of the four chips' together, as a refusal
// lists them.
const std::string PIC12F_NAMES =
    "_FOSC_LP, _LP_OSC, _FOSC_XT, _XT_OSC, _FOSC_HS, _HS_OSC, _FOSC_EC, _EC_OSC, _FOSC_INTRCIO, "
    "_INTRC_OSC_NOCLKOUT, _FOSC_INTRCCLK, _INTRC_OSC_CLKOUT, _FOSC_EXTRCIO, _EXTRC_OSC_NOCLKOUT, "
    "_FOSC_EXTRCCLK, _EXTRC_OSC_CLKOUT, _WDTE_OFF, _WDT_OFF, _WDTE_ON, _WDT_ON, _PWRTE_OFF, "
    "_PWRTE_ON, _MCLRE_OFF, _MCLRE_ON, _BOREN_OFF, _BODEN_OFF, _BOREN_ON, _BODEN_ON, _CP_OFF, "
    "_CP_ON, _CPD_OFF, _CPD_ON";
const std::string ALL_NAMES =
    replace_all(replace_all(replace_all(PIC12F_NAMES, "_BODEN_ON,", "_BODEN_ON, _BODEN,"),
                            "_CP_ON,", "_CP_ON, _CP,"),
                "_CPD_ON", "_CPD_ON, _CPD");

TEST(CommandLine, HelpAndVersionNeedNoPort)
{
    for (const char* option : {"--help", "-h"}) {
        const ProgramResult r = run_program({{option}, NO_SUCH_PORT, ""});
        EXPECT_TRUE(r.out.starts_with("Usage: vizezoro [-y] [-f]")) << r.out;
        for (const char* listed : {"--read FILE.hex", "--verify FILE.hex", "--blank-check",
                                   "--erase", "--info", "--yes", "--bandgap N", "--port PORT"}) {
            EXPECT_NE(r.out.find(listed), std::string::npos) << listed;
        }
        // Every line fits a terminal of 80 columns.
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    for (const char* option : {"--version", "-V"}) {
        // Later options are not looked at once the version is asked for.
        const ProgramResult r = run_program({{option, "--bogus"}, NO_SUCH_PORT, ""});
        EXPECT_EQ(r.out, "vizezoro 1.0\n"
                         "Copyright (C) 2026 the vizezoro developers.\n"
                         "License GPLv2+: GNU GPL version 2 or later "
                         "<https://gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // The same port refuses an operation that gets past the command line.
    const ProgramResult r = run_program({{"--info"}, NO_SUCH_PORT, ""});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("vizezoro: /dev/no-such-parport: ")) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, UsageErrorsNameTheProblemWithStatus2)
{
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-z", "file.hex"}, "unknown option '-z'"},
        {{"--ver"}, "option '--ver' is ambiguous"},
        {{"--yes=1", "file.hex"}, "option '--yes=1' takes no value"},
        {{"--read"}, "--read needs the hex file to work on"},
        {{"--verify", "a.hex", "b.hex"}, "--verify takes one hex file, not several"},
        {{"--erase", "file.hex"}, "--erase takes no file, but 'file.hex' was given"},
        {{"file.hex", "--info"}, "--info takes no file, but 'file.hex' was given"},
        {{"-r", "a.hex", "-b"}, "--read and --blank-check: choose one operation at a time"},
        {{"--osccal"}, "option '--osccal' needs a value"},
        {{"--osccal", "0x1234", "file.hex"},
         "--osccal '0x1234': give the calibration word as a RETLW, 0x3400 to 0x34FF (for example "
         "0x3450), or 'file' for the hex file's word at 0x3FF"},
        {{"--info", "--osccal", "0x3450"},
         "--osccal goes with programming, --erase or --verify, not with --info"},
        {{"-b", "--osccal", "0x3450"},
         "--osccal goes with programming, --erase or --verify, not with --blank-check"},
        {{"--osccal", "file", "--read", "a.hex"},
         "--osccal goes with programming, --erase or --verify, not with --read"},
        {{"--erase", "--osccal", "file"}, "--osccal file needs a hex file, and --erase takes none"},
        {{"--config", "0x4000", "file.hex"},
         "--config '0x4000': give the configuration word as 14 bits, 0x0000 to 0x3FFF (for "
         "example 0x31E4)"},
        {{"--config", "3FE4", "file.hex"},
         "--config '3FE4': give the configuration word as 14 bits, 0x0000 to 0x3FFF (for "
         "example 0x31E4)"},
        {{"--config=0x", "file.hex"},
         "--config '0x': give the configuration word as 14 bits, 0x0000 to 0x3FFF (for "
         "example 0x31E4)"},
        {{"--erase", "--config", "0x3FE4"},
         "--config goes with programming or --verify, not with --erase"},
        {{"--config", "0x3FE4", "--read", "file.hex"},
         "--config goes with programming or --verify, not with --read"},
        // An empty name would reach the file system as the current folder.
        {{"-r", ""}, "--read: the hex file's name is empty"},
        {{"--read="}, "--read: the hex file's name is empty"},
        {{"--verify="}, "--verify: the hex file's name is empty"},
        {{""}, "programming: the hex file's name is empty"},
        {{"--read=a.hex", "b.hex"}, "--read takes one hex file, not several"},
        {{"-ra.hex", "--verify=b.hex"}, "--read and --verify: choose one operation at a time"},
        {{"--keep-eeprom", "--read", "a.hex"},
         "--keep-eeprom goes with programming or --verify, not with --read"},
        {{"--keep-eeprom", "--eeprom-from", "saved.hex", "a.hex"},
         "--keep-eeprom and --eeprom-from: give one of them"},
        {{"--eeprom-from", "saved.hex", "--keep-eeprom", "a.hex"},
         "--keep-eeprom and --eeprom-from: give one of them"},
        {{"--eeprom-from", "saved.hex", "--erase"},
         "--eeprom-from goes with programming or --verify, not with --erase"},
        {{"--eeprom-from=", "a.hex"}, "--eeprom-from: the hex file's name is empty"},
        {{"--dump", "a.hex"}, "--dump takes no file, but 'a.hex' was given"},
        {{"--bandgap"}, "option '--bandgap' needs a value"},
        {{"--bandgap", "4", "file.hex"},
         "--bandgap '4': give the bandgap bits as 0, 1, 2 or 3 (as the run shows them: Bandgap "
         "= 0x1 is 1)"},
        {{"--erase", "--bandgap=0x1"},
         "--bandgap '0x1': give the bandgap bits as 0, 1, 2 or 3 (as the run shows them: "
         "Bandgap = 0x1 is 1)"},
        {{"--verify", "a.hex", "--bandgap", "2"},
         "--bandgap goes with programming or --erase, not with --verify"},
        // A series' file needs its place; a need holds where the option needed goes with the
        // operation: --count needs --repeat to program, not to make a file of records.
        {{"--serial-file", "no-such-series.txt", "a.hex"}, "--serial-file needs --serial-at"},
        {{"--count", "3", "a.hex"}, "--count needs --repeat"},
        {{"--make-serial-file", "s.num", "--serial-at", "ids", "--count", "5"},
         "--make-serial-file needs --serial"},
        {{"--make-serial-file", "s.num", "--serial-at", "ids", "--serial", "65530", "--count", "7"},
         "--serial 65530 --count 7: the last number, 65536, does not fit in the user IDs (four "
         "digits, up to 65535)"},
        {{"--make-serial-file", "s.num", "--serial-at", "eeprom:0x10", "--serial-bytes", "1",
          "--serial", "250", "--count", "6"},
         "--serial 250 --count 6: the last number, 255, does not fit in 1 bytes of EEPROM, whose "
         "largest has every bit set, as erased cells read"},
        {{"--make-serial-file", "--serial-at", "ids", "--serial", "1", "--count", "2"},
         "--make-serial-file takes the one file it makes"},
        {{"--make-serial-file=", "--serial-at", "ids", "--serial", "1", "--count", "2"},
         "--make-serial-file: the file's name is empty"},
        {{"--make-serial-file", "s.num", "--serial-at", "ids", "--serial", "1", "--count", "2",
          "--serial-last", "5"},
         "--serial-last goes with programming, not with --make-serial-file"},
        // Names are read for the chip --chip names, wherever it stands on the line.
        {{"--config", "_CP & _WDT_OFF", "-p", "12F675", "a.hex"},
         "--config '_CP & _WDT_OFF': _CP is a name of the PIC16F630 and PIC16F676, not of the "
         "PIC12F675; give 0xNNNN, or of the PIC12F675's names joined by &: " +
             PIC12F_NAMES},
        {{"--config", "_CP_OFF & _WDT_OFF & _WDT_ON", "a.hex"},
         "--config '_CP_OFF & _WDT_OFF & _WDT_ON': WDTE is given two values, _WDT_OFF and "
         "_WDT_ON; give 0xNNNN, or of the chips' names joined by &: " +
             ALL_NAMES},
        {{"--verify", "a.hex", "--config", "FOSC=INTRCIO,BG=3"},
         "--config 'FOSC=INTRCIO,BG=3': the bandgap bits are the chip's own calibration, which "
         "no name sets (--bandgap N writes them); give 0xNNNN, or FIELD=VALUE settings joined "
         "by commas: FOSC=LP|XT|HS|EC|INTRCIO|INTRCCLK|EXTRCIO|EXTRCCLK, WDTE=OFF|ON, "
         "PWRTE=OFF|ON, MCLRE=OFF|ON, BOREN=OFF|ON, CP=OFF|ON, CPD=OFF|ON"},
        {{"--erase", "--config", "_CP_OFF"},
         "--config goes with programming or --verify, not with --erase"},
        {{"-P"}, "option '-P' needs a value"},
        {{"--info", "--port=gpio:"},
         "--port 'gpio:': not a port: a ppdev device such as /dev/parport0, direct, gpio:CHIP or "
         "sim"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = run_program({c.args, NO_SUCH_PORT, "y  x"});
        EXPECT_EQ(r.out, "") << c.problem;
        EXPECT_EQ(r.err, "vizezoro: " + c.problem + "\nTry 'vizezoro --help'.\n");
        EXPECT_EQ(r.status, 2) << c.problem;
    }
}

// An option that works only beside another is refused without it, before the port opens: run
// as given, --on-insert or --count without --repeat would program the chip in the socket at
// once, and a serial option without its partner would give the chip the file's own bytes. The
// chip on the simulated programmer stays as it was.
TEST(CommandLine, AnOptionWithoutTheOneItNeedsIsRefusedBeforeTheChip)
{
    TempDir dir;
    const std::string file =
        dir.write("program.hex", hex_words(0, {0x2805}) + hex_words(0x2007, {0x3FE4}) + HEX_END);
    const std::string memory = dir.file("chip.hex");
    const std::string serials = dir.write("serials", "100\n");
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"--on-insert"}, "--on-insert needs --repeat"},
        {{"--count", "3"}, "--count needs --repeat"},
        {{"--on-insert", "--count", "3"}, "--on-insert needs --repeat"},
        {{"--serial-at", "ids"}, "--serial-at needs --serial-file"},
        {{"--serial-file", serials}, "--serial-file needs --serial-at"},
        {{"--serial-bytes", "2", "--serial-file", serials}, "--serial-bytes needs --serial-at"},
        {{"--serial", "5", "--serial-at", "eeprom:0x10"}, "--serial-at needs --serial-file"},
        {{"--serial-last", "9", "--serial-at", "ids"}, "--serial-at needs --serial-file"},
        {{"--repeat", "--serial", "5"}, "--serial needs --serial-file"},
        {{"--repeat", "--serial-last", "9"}, "--serial-last needs --serial-file"},
        {{"--repeat", "--serial-bytes", "2"}, "--serial-bytes needs --serial-at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-y");
        args.push_back(file);
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, "y  x"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vizezoro: " + c.problem + "\nTry 'vizezoro --help'.\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(std::filesystem::exists(memory)) << "the simulated chip was reached";
    }
    EXPECT_EQ(read_file(serials), "100\n");
}

// --port takes what VIZEZORO_PORT takes and wins over it, whichever backend either names.
TEST(CommandLine, PortOptionWinsOverTheEnvironment)
{
    struct Case {
        std::vector<std::string> args;
        std::string environment; // VIZEZORO_PORT
        std::string err_start;   // "": the run succeeds on the simulated programmer
    };
    const Case cases[] = {
        {{"--port", "sim"}, "/dev/no-such-parport", ""},
        {{"-Psim"}, "gpio:gpiochip0", ""},
        {{"--port=gpio:sim"}, "direct", ""},
        {{"--port", "/dev/no-such-parport"},
         "sim",
         "vizezoro: /dev/no-such-parport: no such device"},
        {{"-P", "gpio:/dev/no-such-gpiochip"},
         "sim",
         "vizezoro: /dev/no-such-gpiochip: no such GPIO chip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--info", "--yes"});
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_PORT", c.environment}, {"VIZEZORO_GPIO_LINES", GPIO_WIRING}}, ""});
        if (c.err_start.empty()) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("Chip appears to be a PICF12F629"), std::string::npos) << r.out;
            EXPECT_TRUE(r.err.starts_with("sim: 0 violations")) << r.err;
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
            EXPECT_EQ(r.status, 1);
        }
    }
}

// After "--" every word is a file, and options may follow the file.
TEST(CommandLine, FilesMayLookLikeOptions)
{
    TempDir dir;
    const std::map<std::string, std::string> env{{"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}};
    // Looked for in the test's folder, which holds the simulator's memory file.
    ProgramRun missing{{"--", "-odd.hex"}, env, ""};
    missing.in_child = [&dir] {
        if (chdir(dir.path().c_str()) != 0) {
            _exit(2);
        }
    };
    ProgramResult r = run_program(missing);
    EXPECT_EQ(r.out, title_text() + "Cannot open file -odd.hex\r\nNo such file or directory; the "
                                    "files here ending in .hex: chip.hex\r\n");
    EXPECT_EQ(r.status, 1);

    const std::string file = dir.write("file.hex", hex_words(0x2007, {0x3FFF}) + HEX_END);
    r = run_program({{"--verify", file, "--yes"}, env, ""});
    EXPECT_EQ(r.out.find(POWER_PROMPT), std::string::npos) << "--yes after the file was not taken";
    EXPECT_TRUE(r.out.ends_with("Chip does not match " + file + ": 4 differences.\r\n")) << r.out;
    EXPECT_EQ(r.status, 1);
}

// The file of --read and --verify and the value of --osccal in every form getopt_long gives
// them, and the forms that worked before they took a value, on the simulated chip: the file
// named is the one read or compared.
TEST(CommandLine, ValuesInEveryForm)
{
    TempDir dir;
    const std::map<std::string, std::string> env{{"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}};
    const std::string file = dir.file("f.hex");
    const std::vector<std::vector<std::string>> reads = {
        {"--read=" + file}, {"--read", file}, {"-r" + file},
        {"-r", file},       {file, "--read"}, {"--read", "-f", file},
    };
    for (const std::vector<std::string>& form : reads) {
        std::filesystem::remove(file);
        std::vector<std::string> args = form;
        args.insert(args.begin(), "-y");
        const ProgramResult r = run_program({args, env, ""});
        EXPECT_TRUE(r.out.ends_with("Chip read into " + file + ".\r\n")) << form[0] << r.out;
        EXPECT_EQ(r.status, 0) << form[0];
        EXPECT_EQ(read_chip_memory(file).program, factory_chip().program) << form[0];
    }
    for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
             {"--verify=" + file}, {"--verify", file}, {file, "--verify"}}) {
        std::vector<std::string> args = form;
        args.insert(args.begin(), "-y");
        const ProgramResult r = run_program({args, env, ""});
        EXPECT_TRUE(r.out.ends_with("Chip matches " + file + ".\r\n")) << form[0] << r.out;
        EXPECT_EQ(r.status, 0) << form[0];
    }
    const std::string program = dir.write("p.hex", hex_words(0x2007, {0x3FFF}) + HEX_END);
    for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
             {"--osccal=0x3450", program}, {"--osccal", "0x3450", program}}) {
        std::vector<std::string> args = form;
        args.insert(args.begin(), "-y");
        const ProgramResult r = run_program({args, env, ""});
        EXPECT_NE(r.out.find("OSCCAL written after the erase: 0x3450, from --osccal.\r\n"),
                  std::string::npos)
            << form[0] << r.out;
        EXPECT_EQ(r.status, 0) << form[0];
        EXPECT_EQ(read_chip_memory(dir.file("chip.hex")).program[0x3FF], 0x3450) << form[0];
    }
}

// The option words of each usage line: "vizezoro --read FILE.hex [-y] [-f]" gives
// {--read, -y, -f}; a value joined by '=' is cut off.
std::set<std::string> option_words(const std::string& line)
{
    std::set<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        const std::size_t begin = word.find_first_not_of("[|\"");
        if (begin == std::string::npos || word[begin] != '-') {
            continue;
        }
        word = word.substr(begin);
        word = word.substr(0, word.find_first_of("]|\"="));
        if (word.size() > 1 && word != "--") {
            words.insert(word);
        }
    }
    return words;
}

// The GNU usage lines ("Usage: ..." and the "  or:  ..." below it, each with the indented
// lines it goes on in) of a text.
std::vector<std::set<std::string>> usage_lines(const std::string& text)
{
    std::vector<std::set<std::string>> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // A line goes on with an option, given or in brackets.
        if (inside && !lines.empty() &&
            (line.starts_with("                [") || line.starts_with("                --"))) {
            lines.back().merge(option_words(line));
            continue;
        }
        inside = line.starts_with("Usage: vizezoro") || line.starts_with("  or:  vizezoro");
        if (inside) {
            lines.push_back(option_words(line));
        }
    }
    return lines;
}

// The manual's SYNOPSIS, one set a form (the forms are separated by .br), with the roff
// markup taken out.
std::vector<std::set<std::string>> synopsis_lines(const std::string& manual)
{
    const std::size_t start = manual.find(".SH SYNOPSIS\n");
    const std::size_t end = manual.find("\n.SH ", start + 1);
    const std::string text = replace_all(manual.substr(start, end - start), "\\-", "-");
    std::vector<std::set<std::string>> lines;
    std::string form;
    std::istringstream in(text.substr(text.find('\n') + 1));
    for (std::string line; std::getline(in, line);) {
        if (line == ".br") {
            lines.push_back(option_words(form));
            form.clear();
            continue;
        }
        // The macro name (.B, .RB, .IR, ...) is markup, not a word of the form.
        form += ' ';
        form += line.starts_with(".") ? line.substr(std::min(line.find(' '), line.size())) : line;
    }
    lines.push_back(option_words(form));
    return lines;
}

std::string listed(const std::vector<std::set<std::string>>& lines)
{
    std::string text;
    for (const std::set<std::string>& line : lines) {
        for (const std::string& word : line) {
            text += word + " ";
        }
        text += "\n";
    }
    return text;
}

// --help, the manual's SYNOPSIS and the README list the same options for each operation,
// whichever options there are.
TEST(CommandLine, HelpManualAndReadmeListTheSameForms)
{
    const ProgramResult help = run_program({{"--help"}, NO_SUCH_PORT, ""});
    const std::vector<std::set<std::string>> from_help = usage_lines(help.out);
    ASSERT_GE(from_help.size(), 2u) << help.out;
    EXPECT_EQ(listed(synopsis_lines(read_file(source_path("doc/vizezoro.1")))), listed(from_help));
    EXPECT_EQ(listed(usage_lines(read_file(source_path("README.md")))), listed(from_help));
}

// The gain of --fast is one measured figure: what --help says is what the manual's TIMING
// measured, and the README, which points there, gives no other.
TEST(CommandLine, HelpGivesTheManualsFigureForFast)
{
    const ProgramResult help = run_program({{"--help"}, NO_SUCH_PORT, ""});
    std::smatch figure;
    ASSERT_TRUE(std::regex_search(help.out, figure, std::regex("about [0-9]+ times faster")))
        << help.out;
    const std::string manual = read_file(source_path("doc/vizezoro.1"));
    const std::size_t timing = manual.find("\n.SH TIMING\n");
    ASSERT_NE(timing, std::string::npos);
    const std::string section = manual.substr(timing, manual.find("\n.SH ", timing + 1) - timing);
    EXPECT_NE(section.find(figure.str()), std::string::npos) << figure.str();
    EXPECT_EQ(read_file(source_path("README.md")).find(" times faster"), std::string::npos);
}

} // namespace
