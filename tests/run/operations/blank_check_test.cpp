// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --blank-check through the real binary on the simulated programmer: the first location that
// is not blank, and the areas protection hides.
#include "run/operations/operations_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST_F(Operations, BlankCheckNamesTheFirstLocationThatIsNotBlank)
{
    struct Case {
        const char* name;
        std::string chip; // memory file records
        std::string result;
        std::string read = WHOLE_CHIP_READ;
    };
    const Case cases[] = {
        {"factory fresh", HEX_END, "Chip is blank.\r\n"},
        // The calibration is not looked at, whatever it holds.
        {"other calibration", hex_words(0x3FF, {0x0000}) + hex_words(0x2007, {0x01FF}) + HEX_END,
         "Chip is blank.\r\n"},
        {"last program word", hex_words(0x3FE, {0x3FFE}) + HEX_END,
         "First location not blank: program 0x03FE reads 3FFE.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n"},
        {"user ID", hex_words(0x2003, {0x0000}) + HEX_END,
         "First location not blank: user ID 0x2003 reads 0000.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n"},
        {"configuration bit 3", hex_words(0x2007, {0x1FF7}) + HEX_END,
         "First location not blank: configuration 0x2007 reads 11F7.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n"},
        // Data protection alone (CPD, bit 8): the EEPROM cannot be read, and the word that
        // protects it is not blank.
        {"configuration bit 8", hex_words(0x2007, {0x1EFF}) + HEX_END,
         "First location not blank: configuration 0x2007 reads 10FF.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n",
         CONFIG_SPACE_READ + words_read(1024) +
             "Data EEPROM is read protected: it reads as zeros and is not checked.\r\n"},
        {"last EEPROM byte", hex_eeprom(0x7F, {0x00}) + hex_eeprom(0x10, {0xFE}) + HEX_END,
         "First location not blank: EEPROM 0x10 reads FE.\r\n"
         "Chip is not blank: 2 locations are not blank.\r\n"},
    };
    for (const Case& c : cases) {
        seed(c.chip);
        const ProgramResult r = run({"--blank-check"}, KEYS);
        EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + c.read + c.result + FINAL_WAIT)
            << c.name;
        EXPECT_EQ(r.status, c.result.starts_with("Chip is blank") ? 0 : 1) << c.name;
        expect_clean_bench(r);
    }

    // A programmed chip: words 0, 1, 3, 4, 5, the four user IDs, the configuration word and
    // three EEPROM bytes.
    program(small_program());
    ProgramResult r = run({"-y", "--blank-check"});
    EXPECT_EQ(r.out, title_text() + identification() + WHOLE_CHIP_READ +
                         "First location not blank: program 0x0000 reads 2805.\r\n"
                         "Chip is not blank: 13 locations are not blank.\r\n");
    EXPECT_EQ(r.status, 1);

    // A protected area cannot be looked at; the configuration word that protects it is not
    // blank.
    program(small_program(0x3E64));
    r = run({"-y", "--blank-check"});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ +
                         "Program memory is code protected: it reads as zeros and is not "
                         "checked.\r\n"
                         "Data EEPROM is read protected: it reads as zeros and is not checked.\r\n"
                         "First location not blank: user ID 0x2000 reads 0001.\r\n"
                         "Chip is not blank: 5 locations are not blank.\r\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
