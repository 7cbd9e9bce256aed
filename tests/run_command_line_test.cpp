// The command line through the real binary: help, version and every usage error are
// answered before the port is opened, so they work where no port exists.
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts the program with arguments, an environment and key input, then compares its output, error
// text and exit status with what is expected. The first two tests name a port device that cannot
// be opened, so a run that got as far as the port would show that device's error and status 1
// instead. The last test names a simulated chip memory in a temporary folder, because its runs
// must get past the command line to open files and compare a chip.
const std::map<std::string, std::string> NO_SUCH_PORT{{"VIZEZORO_PORT", "/dev/no-such-parport"}};

TEST(CommandLine, HelpAndVersionNeedNoPort)
{
    for (const char* option : {"--help", "-h"}) {
        const ProgramResult r = run_program({{option}, NO_SUCH_PORT, ""});
        EXPECT_TRUE(r.out.starts_with("Usage: vizezoro [OPTION]... [FILE.hex]\n")) << r.out;
        for (const char* listed : {"--read FILE.hex", "--verify FILE.hex", "--blank-check",
                                   "--erase", "--info", "--yes"}) {
            EXPECT_NE(r.out.find(listed), std::string::npos) << listed;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    for (const char* option : {"--version", "-V"}) {
        // Later options are not looked at once the version is asked for.
        const ProgramResult r = run_program({{option, "--bogus"}, NO_SUCH_PORT, ""});
        EXPECT_EQ(r.out, "vizezoro 1.0\n");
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
    // '--ver' begins both --version and --verify, so it is refused. The entries with 0x3450 give a
    // valid word, which leaves the chosen operation as the only thing to complain about.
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
    };
    for (const Case& c : cases) {
        // The keys would carry a run through its question and waits, so a mistake that slipped
        // through would show up as output rather than a stalled prompt.
        const ProgramResult r = run_program({c.args, NO_SUCH_PORT, "y  x"});
        EXPECT_EQ(r.out, "") << c.problem;
        EXPECT_EQ(r.err, "vizezoro: " + c.problem + "\nTry 'vizezoro --help'.\n");
        EXPECT_EQ(r.status, 2) << c.problem;
    }
}

// After "--" every word is a file, and options may follow the file.
TEST(CommandLine, FilesMayLookLikeOptions)
{
    TempDir dir;
    const std::map<std::string, std::string> env{{"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}};
    // Taken as an option, this word would end in status 2 with nothing on standard output; the
    // title and the failed open show it was taken as a file.
    ProgramResult r = run_program({{"--", "-odd.hex"}, env, ""});
    EXPECT_EQ(r.out, title_text() + "Cannot open file -odd.hex\r\n");
    EXPECT_EQ(r.status, 1);

    const std::string file = dir.write("file.hex", hex_words(0x2007, {0x3FFF}) + HEX_END);
    r = run_program({{"--verify", file, "--yes"}, env, ""});
    EXPECT_EQ(r.out.find(POWER_PROMPT), std::string::npos) << "--yes after the file was not taken";
    // The file brings only a configuration word, whose low nine bits match the fresh chip's. The
    // four differences are the user IDs, 3FFF on the chip against 0000 for a file without any.
    EXPECT_TRUE(r.out.ends_with("Chip does not match " + file + ": 4 differences.\r\n")) << r.out;
    EXPECT_EQ(r.status, 1);
}

} // namespace
