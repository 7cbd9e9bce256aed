// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/memory_image.h"
#include "link/power.h"
#include "os/process.h"
#include "run/dialogue.h"
#include "run/summary.h"
#include "support/chip_memory.h"
#include "support/image_helpers.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace image_test;

const DecodedConfig ZERO_WORD = {"LP",
                                 "disabled",
                                 "enabled",
                                 "alternate function",
                                 "disabled",
                                 "code protected",
                                 "external read protected"};
// A production run, whose summary gives the CRC-32 that each chip is compared with.
CommandLine production_line()
{
    CommandLine line;
    line.log = "chips.log";
    return line;
}

// What the port saw by the time the process ended, told after the step's own output.
RecordingPort* child_port = nullptr;

void report_port()
{
    const char* state = child_port->log.empty() ? "[port untouched]"
                        : programmer_is_off()   ? "[programmer off]"
                                                : "[programmer left on]";
    const ssize_t ignored = write(STDOUT_FILENO, state, std::char_traits<char>::length(state));
    (void)ignored;
}

// Runs the summary and the questions before the chip is powered in a death-test child with `keys`
// as its standard input; the child ends with status 0 when the summary returns.
class SummaryDeathTest : public ::testing::Test {
protected:
    void SetUp() override { reset_image(); }

    void expect_run(const std::string& keys, int status, const std::string& output,
                    const CommandLine& line = {})
    {
        const std::string key_file = files.write(keys);
        flush_parent_output();
        EXPECT_EXIT(
            {
                redirect_child_console(key_file.c_str());
                child_port = new RecordingPort;
                at_leaving(report_port);
                // The program run's go-ahead and then the hardware prompts that reach_chip
                // begins with, the chip not yet powered.
                show_summary_and_confirm(line, EraseContext{});
                ask_for_chip(false);
                leave_process(0);
            },
            ::testing::ExitedWithCode(status), ::testing::Eq(output));
    }

    TempFiles files;
};

TEST_F(SummaryDeathTest, AnImageWithoutConfigurationDecodesWordZero)
{
    expect_run("y  ", 0,
               summary_text(0, 0, 0, 0, ZERO_WORD) + QUESTION + POWER_PROMPT + INSERT_PROMPT +
                   BLANKED_LINE + "[port untouched]");
}

// Shown as a production run shows them, with the CRC-32 and checksum of what each chip is to
// hold.
TEST_F(SummaryDeathTest, CountsAndDecodedConfigurationWords)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes; // hex address, value
        std::string summary;
    };
    const std::vector<Case> cases = {
        // Five program bytes with a gap make three words, as the program burn writes them
        // (the reader refuses a file that brings word 1 by its low byte alone, but the count
        // is the burn's); the EEPROM counts its two bytes, not the gap between them; the user
        // IDs count to the last one the file brings.
        {"word 01FF, gaps and odd counts",
         {{0x0000, 0x00},
          {0x0001, 0x00},
          {0x0002, 0x00},
          {0x0008, 0x00},
          {0x0009, 0x00},
          {0x4200, 0x00},
          {0x4204, 0x00},
          {0x400E, 0xFF},
          {0x400F, 0x01},
          {0x4007, 0x00}},
         summary_text(3, 2, 1, 4,
                      {"RC - CLKOUT", "enabled", "disabled", "MCLR function", "enabled",
                       "not code protected", "not protected"},
                      ChipSums{0x0AD43361, 0x3D03})},
        {"bits 1 to 7 of the high byte change nothing",
         {{0x400E, 0xFF}, {0x400F, 0xFF}},
         summary_text(0, 0, 1, 0,
                      {"RC - CLKOUT", "enabled", "disabled", "MCLR function", "enabled",
                       "not code protected", "not protected"},
                      ChipSums{0x92BBC997, 0xBE00})},
        {"one configuration byte counts as no word but is decoded",
         {{0x400E, 0x0D}},
         summary_text(0, 0, 0, 0,
                      {"INTOSC - CLKOUT", "enabled", "enabled", "alternate function", "disabled",
                       "code protected", "external read protected"},
                      ChipSums{0x2F9C8553, 0xBC0E})},
        {"high byte FE with a low byte of 0C",
         {{0x400E, 0x0C}, {0x400F, 0xFE}},
         summary_text(0, 0, 1, 0,
                      {"INTOSC - I/O", "enabled", "enabled", "alternate function", "disabled",
                       "code protected", "external read protected"},
                      ChipSums{0x1620D50F, 0xBC0D})},
        {"oscillator XT, power-up timer and brown-out bits",
         {{0x400E, 0x51}},
         summary_text(0, 0, 0, 0,
                      {"XT", "disabled", "disabled", "alternate function", "enabled",
                       "code protected", "external read protected"},
                      ChipSums{0x46456CC8, 0xBC52})},
        {"oscillator HS, MCLR bit",
         {{0x400E, 0x22}},
         summary_text(0, 0, 0, 0,
                      {"HS", "disabled", "enabled", "MCLR function", "disabled", "code protected",
                       "external read protected"},
                      ChipSums{0xCF74A2E2, 0xBC23})},
        {"oscillator EC",
         {{0x400E, 0x03}},
         summary_text(0, 0, 0, 0,
                      {"EC", "disabled", "enabled", "alternate function", "disabled",
                       "code protected", "external read protected"},
                      ChipSums{0xAC86E03A, 0xBC04})},
        {"oscillator RC - I/O, program memory bit",
         {{0x400E, 0x86}},
         summary_text(0, 0, 0, 0,
                      {"RC - I/O", "disabled", "enabled", "alternate function", "disabled",
                       "not code protected", "external read protected"},
                      ChipSums{0xC182BD47, 0xBC87})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_image();
        for (const auto& [address, value] : c.bytes) {
            store_image_byte(address, value);
        }
        expect_run("y  ", 0,
                   c.summary + QUESTION + POWER_PROMPT + INSERT_PROMPT + BLANKED_LINE +
                       "[port untouched]",
                   production_line());
    }
}

TEST_F(SummaryDeathTest, OnlyLowerCaseYGoesOnAndEndedInputIsARefusal)
{
    const std::string summary = summary_text(0, 0, 0, 0, ZERO_WORD) + QUESTION;
    const std::string went_on = POWER_PROMPT + INSERT_PROMPT + BLANKED_LINE + "[port untouched]";
    struct Case {
        const char* name;
        std::string keys;
        int status;
        std::string after_question;
    };
    const std::vector<Case> cases = {
        {"y and two spaces", "y  ", 0, went_on},
        {"any keys at the hardware prompts", std::string("y\x03\xFF"), 0, went_on},
        {"a key without a character answers both prompts", std::string("y\0;", 3), 0, went_on},
        {"upper-case Y", "Y", 1, ABORTING + "[programmer off]"},
        {"n", "n", 1, ABORTING + "[programmer off]"},
        {"Enter", "\r", 1, ABORTING + "[programmer off]"},
        {"line feed", "\n", 1, ABORTING + "[programmer off]"},
        {"space bar", " ", 1, ABORTING + "[programmer off]"},
        {"a key without a character", std::string("\0y", 2), 1, ABORTING + "[programmer off]"},
        {"input ended at the question", "", 1, ABORTING + "[programmer off]"},
        {"input ended at the power prompt", "y", 1, POWER_PROMPT + ABORTING + "[programmer off]"},
        {"input ended at the insert prompt", "y ", 1,
         POWER_PROMPT + INSERT_PROMPT + ABORTING + "[programmer off]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_run(c.keys, c.status, summary + c.after_question);
    }
}

} // namespace
