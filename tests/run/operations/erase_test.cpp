// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --erase through the real binary on the simulated programmer: the chip left blank with its
// calibration, a calibration that cannot be the chip's refused, a cell that refuses its write.
#include "run/operations/operations_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

TEST_F(Operations, EraseLeavesABlankChipWithItsCalibration)
{
    seed(OWN_CALIBRATION);
    program(small_program());
    const ProgramResult r = run({"--erase"}, "y" + KEYS);
    EXPECT_EQ(r.out, title_text() +
                         "Erasing the chip: program memory, user IDs, configuration word and "
                         "data EEPROM.\r\nThe OSCCAL word and the bandgap bits are kept.\r\n" +
                         QUESTION + PROMPTS + identification() + calibration_read(0x3450, 2) +
                         "Bulk erasing chip... Done\r\nBurning OSCCAL word... Done\r\n"
                         "Burning configuration word 1 of 1... Done\r\n"
                         "Erase Successful.\r\n" +
                         FINAL_WAIT);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);

    const ChipMemory chip = read_chip_memory(memory);
    ChipMemory blank = factory_chip();
    blank.program[0x3FF] = 0x3450;
    EXPECT_EQ(chip.program, blank.program);
    EXPECT_EQ(chip.user_ids, blank.user_ids);
    EXPECT_EQ(chip.config & 0x31FFu, 0x21FFu);
    EXPECT_EQ(chip.eeprom, blank.eeprom);

    const ProgramResult check = run({"-y", "--blank-check"});
    EXPECT_TRUE(check.out.ends_with("Chip is blank.\r\n")) << check.out;
    EXPECT_EQ(check.status, 0);

    // Any answer but y leaves the chip as it is, unpowered.
    const std::string memory_before = read_file(memory);
    const ProgramResult no = run({"--erase"}, "n");
    EXPECT_TRUE(no.out.ends_with(QUESTION + ABORTING)) << no.out;
    EXPECT_EQ(no.status, 1);
    EXPECT_EQ(read_file(memory), memory_before);
}

// The erase guards the calibration as the program run does: a protected chip, whose OSCCAL
// word reads as zeros, is refused untouched until the operator gives the word.
TEST_F(Operations, EraseRefusesACalibrationThatCannotBeTheChips)
{
    program(small_program(0x3F64)); // code protected
    const std::string memory_before = read_file(memory);
    ProgramResult r = run({"-y", "--erase"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The chip is code protected"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Bulk erasing chip"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(memory), memory_before);

    r = run({"-y", "--erase", "--osccal", "0x3458"});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0x3FF], 0x3458);
    EXPECT_EQ(chip.config & 0x31FFu, 0x11FFu);
    const std::string record = read_file(dir.file("vizezoro/calibration.log"));
    EXPECT_NE(record.find(" osccal=0000 written=3458 bandgap=1 ids=0001,0002,0003,0004 "
                          "new_ids=3FFF,3FFF,3FFF,3FFF config=1164 op=erase\n"),
              std::string::npos)
        << record;
}

// A cell that no longer takes a write fails the erase as it fails the program run.
TEST_F(Operations, EraseFailsAtACellThatRefusesItsWrite)
{
    // The line after the failure says what the chip lost and the command that puts it back;
    // the bandgap bits go back on the way out wherever the cell takes them.
    const struct {
        const char* fault;
        std::string ending;
        std::uint16_t config; // the chip's configuration word afterwards, bits 9 to 11 aside
    } cases[] = {
        {"program@0x3FF",
         "Burning OSCCAL word... \r\nOSCCAL Failed! Wrote 3440, Verified as 3FFF!\r\n"
         "Failed at the OSCCAL word (0x3FF). The chip is erased and its OSCCAL word lost; erase "
         "it again with the calibration given: vizezoro --erase --osccal 0x3440\r\n",
         0x11FF},
        {"program@0x2007",
         "Burning configuration word 1 of 1... \r\nConfiguration Failed! Wrote 11FF, Verified "
         "as 31FF!\r\nFailed at the configuration word (0x2007). The chip is erased and its "
         "bandgap bits lost; erase it again with the calibration given: vizezoro --erase "
         "--bandgap 1\r\n",
         0x31FF},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(memory);
        const ProgramResult r = run({"-y", "--erase"}, "", {{"VIZEZORO_SIM_FAULT", c.fault}});
        EXPECT_TRUE(r.out.ends_with(c.ending)) << r.out;
        EXPECT_EQ(r.status, 1);
        expect_clean_bench(r);
        EXPECT_EQ(read_chip_memory(memory).config & 0x31FFu, c.config) << c.fault;
    }
}

} // namespace
