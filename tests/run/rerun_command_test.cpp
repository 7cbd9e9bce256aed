// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The command that the line after a failure advises, run as printed, in a shell: for each way
// a program run can fail after the erase and for each set of options that changes what is
// written or how, the chip it leaves must be the chip that one successful run of the
// operator's own command gives.
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// A used chip: a calibration of its own (OSCCAL 0x3450, bandgap bits 10), an old program and
// EEPROM bytes of its firmware's own.
std::vector<std::uint8_t> used_eeprom()
{
    std::vector<std::uint8_t> bytes(128);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = std::uint8_t(i * 29 + 3);
    }
    return bytes;
}

const std::string USED_CHIP = hex_words(0, {0x0111, 0x0222}) + hex_words(0x3FF, {0x3450}) +
                              hex_words(0x2007, {0x2FE4}) + hex_eeprom(0, used_eeprom()) + HEX_END;

// The program: code, user IDs, a configuration word without protection, EEPROM data.
const std::string PROGRAM = hex_words(0, {0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD, 0x1683}) +
                            hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {0x3FE4}) +
                            hex_eeprom(0, {0x12, 0x00, 0xFE}) + HEX_END;

// Bytes another run kept, given back with --eeprom-from.
const std::string SAVED_EEPROM = hex_eeprom(0, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) + HEX_END;

struct WayOut {
    const char* name;
    std::string fault; // VIZEZORO_SIM_FAULT
};

const WayOut WAYS_OUT[] = {
    {"osccal", "program@0x3FF"},         {"user_id", "program@0x2003"},
    {"configuration", "program@0x2007"}, {"program_word", "program@0x004"},
    {"eeprom_byte", "eeprom@0x01"},
};

// The options of the operator's command; EEPROM_FROM stands for the saved bytes' file.
const std::vector<std::vector<std::string>> OPTION_SETS = {
    {},
    {"--keep-eeprom"},
    {"--keep-eeprom", "--config", "0x3164"},
    {"-f", "--config", "0x3064", "-p", "12F629"},
    {"--osccal", "0x3448", "--bandgap", "1"},
    {"--eeprom-from", "EEPROM_FROM", "-P", "sim"},
};

// The command that the last line of `out` advises; empty when it advises none.
std::string advised_command(const std::string& out)
{
    static const std::regex advice("(?:again|given|give them back): (vizezoro [^\r\n]*)\r\n$");
    std::smatch match;
    return std::regex_search(out, match, advice) ? match[1].str() : "";
}

class AdvisedCommand : public ::testing::Test {
protected:
    TempDir dir;
    std::string program = dir.write("my program.hex", PROGRAM);
    std::string saved = dir.write("saved.hex", SAVED_EEPROM);
    std::string bin = dir.file("bin");

    void SetUp() override
    {
        std::filesystem::create_directory(bin);
        std::filesystem::create_symlink(VIZEZORO_BINARY, bin + "/vizezoro");
    }

    std::map<std::string, std::string> env(const std::string& memory) const
    {
        return {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}};
    }

    std::vector<std::string> command(const std::vector<std::string>& options) const
    {
        std::vector<std::string> args = {"-y"};
        for (const std::string& option : options) {
            args.push_back(option == "EEPROM_FROM" ? saved : option);
        }
        args.push_back(program);
        return args;
    }

    // The chip that one successful run of the command leaves, from the used chip.
    ChipMemory programmed(const std::vector<std::string>& options)
    {
        const std::string memory = dir.write("reference.hex", USED_CHIP);
        const ProgramResult r = run_program({command(options), env(memory), ""});
        EXPECT_EQ(r.status, 0) << r.out;
        return read_chip_memory(memory);
    }

    // Runs `advised` as the operator would paste it, in bash, keys for its prompts.
    ProgramResult run_as_printed(const std::string& advised, const std::string& memory)
    {
        std::map<std::string, std::string> environment = env(memory);
        environment["PATH"] = bin;
        ProgramRun run{{"-c", advised}, environment, "y  x"};
        run.binary = "/bin/bash";
        return run_program(run);
    }
};

TEST_F(AdvisedCommand, GivesTheChipWhatTheOperatorsCommandMeant)
{
    for (const std::vector<std::string>& options : OPTION_SETS) {
        const ChipMemory expected = programmed(options);
        for (const WayOut& way : WAYS_OUT) {
            std::string name = way.name;
            for (const std::string& option : options) {
                name += " " + option;
            }
            SCOPED_TRACE(name);
            const std::string memory = dir.write("chip.hex", USED_CHIP);
            std::map<std::string, std::string> environment = env(memory);
            environment["VIZEZORO_SIM_FAULT"] = way.fault;
            const ProgramResult failed = run_program({command(options), environment, ""});
            ASSERT_EQ(failed.status, 1) << failed.out;
            expect_clean_bench(failed);
            const std::string advised = advised_command(failed.out);
            ASSERT_FALSE(advised.empty()) << failed.out;
            // The cell works again, as after a second try on the bench.
            const ProgramResult again = run_as_printed(advised, memory);
            EXPECT_EQ(again.status, 0) << advised << "\n" << again.out << again.err;
            expect_clean_bench(again);
            expect_same_chip(read_chip_memory(memory), expected);
        }
    }
}

// Ctrl-C while program memory is being written ends the run at once, and the advised
// command finishes the work; with --keep-eeprom it waits until the kept bytes are back.
TEST_F(AdvisedCommand, FinishesARunEndedByASignal)
{
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-f"}, {"-f", "--config", "0x3164"}}) {
        SCOPED_TRACE(options.back());
        const ChipMemory expected = programmed(options);
        const std::string memory = dir.write("chip.hex", USED_CHIP);
        std::map<std::string, std::string> environment = env(memory);
        environment["VIZEZORO_SIM_REALTIME"] = "1";
        RunningProgram running({command(options), environment, ""});
        ASSERT_TRUE(running.wait_for("Burning program word 2 of 6")) << running.out();
        running.signal(SIGINT);
        const ProgramResult stopped = running.finish();
        ASSERT_EQ(stopped.status, 1) << stopped.out;
        EXPECT_NE(stopped.out.find("Aborting\r\nThe chip holds its calibration and part of "),
                  std::string::npos)
            << stopped.out;
        const std::string advised = advised_command(stopped.out);
        ASSERT_FALSE(advised.empty()) << stopped.out;
        expect_clean_bench(stopped);
        const ProgramResult again = run_as_printed(advised, memory);
        EXPECT_EQ(again.status, 0) << advised << "\n" << again.out;
        expect_clean_bench(again);
        expect_same_chip(read_chip_memory(memory), expected);
    }
}

// What the commands carry, as the operator reads them: the options that change what is
// written or how, each value and the file quoted for the shell.
TEST_F(AdvisedCommand, CarriesTheOptionsThatChangeWhatIsWritten)
{
    const std::string memory = dir.write("chip.hex", USED_CHIP);
    std::map<std::string, std::string> environment = env(memory);
    environment["VIZEZORO_SIM_FAULT"] = "program@0x3FF";
    const ProgramResult r =
        run_program({{"-y", "-f", "--keep-eeprom", "--config=0x3164", "-p12f629", "-Psim", program},
                     environment,
                     ""});
    EXPECT_EQ(advised_command(r.out),
              "vizezoro --fast --chip 12f629 --port sim --osccal 0x3450 --config 0x3164 "
              "--keep-eeprom '" +
                  program + "'")
        << r.out;
}

// A file name with control characters in it (ESC, a line end) cannot move the cursor or fake
// a line: the console shows them as '?', and the command quotes them for bash as \xHH, so
// that it shows harmlessly and still names the file.
TEST_F(AdvisedCommand, ShowsControlCharactersInANameHarmlessly)
{
    const std::string odd = dir.write("esc\x1b[2J\nFailed.hex", PROGRAM);
    const std::string memory = dir.write("chip.hex", USED_CHIP);
    std::map<std::string, std::string> environment = env(memory);
    environment["VIZEZORO_SIM_FAULT"] = "program@0x004";
    const ProgramResult r = run_program({{"-y", odd}, environment, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    const std::string advised = advised_command(r.out);
    EXPECT_EQ(advised, "vizezoro $'" + dir.path() + "/esc\\x1B[2J\\x0AFailed.hex'") << r.out;
    EXPECT_NE(r.out.find("part of " + dir.path() + "/esc?[2J?Failed.hex;"), std::string::npos)
        << r.out;
    const ProgramResult again = run_as_printed(advised, memory);
    EXPECT_EQ(again.status, 0) << again.out;
}

} // namespace
