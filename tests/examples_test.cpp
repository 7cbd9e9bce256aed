// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The example programs as a user programs them: each committed examples/*.hex through the real
// binary on the simulated programmer, then the simulated chip's memory compared with what the
// hex file asks for. The example file is read with the same Intel HEX layout as the
// simulator's memory file, so the expectation comes from the file itself.
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string KEYS = "y  x"; // proceed, power applied, chip inserted, the final key

// The simulated chip's own calibration: OSCCAL 0x3440 at 0x3FF and bandgap bits 01.
constexpr std::uint16_t FACTORY_OSCCAL = 0x3440;
constexpr std::uint16_t FACTORY_BANDGAP = 0x1000;
constexpr std::uint16_t CALL_CALIBRATION = 0x23FF; // call 0x3FF

struct ExampleRun {
    const char* example; // examples/<example>.hex
    const char* chip;    // VIZEZORO_SIM_CHIP
    const char* chip_name;
};

std::ostream& operator<<(std::ostream& out, const ExampleRun& run)
{
    return out << run.example << " on a " << run.chip;
}

std::string example_hex(const char* example)
{
    return source_path(std::string("examples/") + example + ".hex");
}

ProgramResult program_example(const std::string& example, const std::string& chip,
                              const std::string& memory, std::vector<std::string> options = {})
{
    options.push_back(example);
    return run_program(
        {options, {{"VIZEZORO_SIM_CHIP", chip}, {"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
}

void expect_clean_run(const ProgramResult& r, const ExampleRun& run)
{
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("\rChip appears to be ") + run.chip_name + " ID: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Programming Successful.\r\n"), std::string::npos) << r.out;
    expect_clean_bench(r);
}

// What a factory-fresh chip holds once the example has been programmed into it: the file's
// program words, user IDs and EEPROM bytes over an erased chip, the factory OSCCAL word
// kept at 0x3FF, and the file's configuration bits 0 to 8 with the chip's own bandgap bits.
ChipMemory expected_chip(const ChipMemory& file)
{
    ChipMemory want = file;
    want.program[0x3FF] = FACTORY_OSCCAL;
    want.config = std::uint16_t((file.config & 0x01FFu) | FACTORY_BANDGAP);
    return want;
}

void expect_chip_holds(const ChipMemory& chip, const ChipMemory& want)
{
    expect_same_chip(chip, want);
    EXPECT_EQ(chip.program[0x3FF], FACTORY_OSCCAL) << "the calibration word was lost";
}

class Example : public ::testing::TestWithParam<ExampleRun> {};

TEST_P(Example, ProgramsAFreshChipWithTheCommittedHex)
{
    const ExampleRun& run = GetParam();
    const ChipMemory file = read_chip_memory(example_hex(run.example));
    // Every example carries its configuration word, its version in the user IDs, and a
    // program that leaves the calibration word alone.
    ASSERT_NE(file.config, factory_chip().config) << "no configuration word in the file";
    for (std::uint16_t id : file.user_ids) {
        ASSERT_LE(id, 0x000Fu) << "user IDs hold one hex digit of the version each";
    }
    ASSERT_EQ(file.program[0x3FF], FACTORY_OSCCAL) << "the example writes over 0x3FF";
    ASSERT_NE(std::find(file.program.begin(), file.program.end(), CALL_CALIBRATION),
              file.program.end())
        << "the example does not fetch its OSCCAL value";

    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const ProgramResult r = program_example(example_hex(run.example), run.chip, memory);
    expect_clean_run(r, run);
    expect_chip_holds(read_chip_memory(memory), expected_chip(file));
}

// The chip's own timings: the same commands in the same order, so the same output and the
// same chip, with no pause shorter than the chip allows, in a fraction of the time.
TEST_P(Example, TheFastTimingProgramsTheSameChip)
{
    const ExampleRun& run = GetParam();
    TempDir dir;
    const std::string standard_memory = dir.file("standard.hex");
    const std::string fast_memory = dir.file("fast.hex");
    const ProgramResult standard =
        program_example(example_hex(run.example), run.chip, standard_memory);
    const ProgramResult fast =
        program_example(example_hex(run.example), run.chip, fast_memory, {"--fast"});
    expect_clean_run(standard, run);
    expect_clean_run(fast, run);
    EXPECT_EQ(fast.out, standard.out);
    EXPECT_EQ(read_file(fast_memory), read_file(standard_memory));
    EXPECT_LT(simulated_seconds(fast), simulated_seconds(standard) / 4) << fast.err << standard.err;
}

INSTANTIATE_TEST_SUITE_P(Examples, Example,
                         ::testing::Values(ExampleRun{"blink", "12F629", "a PICF12F629"},
                                           ExampleRun{"timer0_blink", "12F629", "a PICF12F629"},
                                           ExampleRun{"timer0_blink", "12F675", "a PICF12F675"},
                                           ExampleRun{"eeprom_pattern", "12F629", "a PICF12F629"},
                                           ExampleRun{"eeprom_pattern", "12F675", "a PICF12F675"},
                                           ExampleRun{"adc_dimmer", "12F675", "a PICF12F675"}),
                         [](const ::testing::TestParamInfo<ExampleRun>& example) {
                             return std::string(example.param.example) + "_" + example.param.chip;
                         });

// A chip that held one example and is programmed with another holds the second alone: the
// first one's EEPROM table and user IDs are gone, the calibration is still the factory's.
TEST(ExampleReprogramming, AUsedChipEndsUpHoldingOnlyTheNewExample)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const ExampleRun first{"eeprom_pattern", "12F675", "a PICF12F675"};
    const ExampleRun second{"adc_dimmer", "12F675", "a PICF12F675"};

    expect_clean_run(program_example(example_hex(first.example), first.chip, memory), first);
    const ChipMemory used = read_chip_memory(memory);
    ASSERT_NE(used.eeprom[0], 0xFF) << "the first example left no EEPROM table to erase";

    expect_clean_run(program_example(example_hex(second.example), second.chip, memory), second);
    const ChipMemory want = expected_chip(read_chip_memory(example_hex(second.example)));
    expect_chip_holds(read_chip_memory(memory), want);
    EXPECT_EQ(want.eeprom[0], 0xFF) << "the second example must leave the EEPROM erased";
}

} // namespace
