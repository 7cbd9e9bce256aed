// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --verify through the real binary on the simulated programmer: each difference named, only
// what the program run would write compared, and a chip that cannot be compared refused.
#include "run/operations/operations_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST_F(Operations, VerifyNamesEachDifference)
{
    program(small_program());
    const std::string memory_before = read_file(memory);
    std::vector<std::uint16_t> code = CODE;
    code[4] = 0x0BAE;
    const std::string other = dir.write(
        "other.hex", hex_words(0, code) + hex_words(0x2000, {1, 9, 3, 4}) +
                         hex_words(0x2007, {0x3FF4}) + hex_eeprom(0, {0x12, 0x01, 0xFE}) + HEX_END);
    ProgramResult r = run({"--verify", other}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + WHOLE_CHIP_READ +
                         "Differs at program 0x0004: chip 0BAD, file 0BAE\r\n"
                         "Differs at user ID 0x2001: chip 0002, file 0009\r\n"
                         "Differs at configuration 0x2007: chip 11E4, file 11F4\r\n"
                         "Differs at EEPROM 0x01: chip 00, file 01\r\n" +
                         verify_sums(SMALL_PROGRAM_CRC, SMALL_PROGRAM_CHECKSUM) +
                         "Chip does not match " + other + ": 4 differences.\r\n" + FINAL_WAIT);
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r);

    const std::string same = dir.write("same.hex", small_program());
    r = run({"-y", "--verify", same});
    EXPECT_EQ(r.out, title_text() + identification() + WHOLE_CHIP_READ +
                         verify_sums(SMALL_PROGRAM_CRC, SMALL_PROGRAM_CHECKSUM) + "Chip matches " +
                         same + ".\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(memory), memory_before) << "verify wrote to the chip";
}

// Only what the program run would write is compared: words the file skips are not, every
// user ID is (0 where the file brings none), and so are bits 0 to 8 of the configuration
// word, the file's or the one --config gives in its place.
TEST_F(Operations, VerifyComparesWhatTheProgramRunWrites)
{
    program(small_program());
    // The whole chip is read whatever the file brings, for its CRC-32.
    const std::string chip_crc = verify_sums(SMALL_PROGRAM_CRC, SMALL_PROGRAM_CHECKSUM);
    const std::string gaps = dir.write("gaps.hex", hex_words(0, {0x2805}) + hex_words(4, {0x0BAD}) +
                                                       hex_words(0x2000, {1, 2, 3, 4}) +
                                                       hex_words(0x2007, {0x3FE4}) + HEX_END);
    ProgramResult r = run({"-y", "--verify", gaps});
    EXPECT_TRUE(r.out.ends_with(WHOLE_CHIP_READ + chip_crc + "Chip matches " + gaps + ".\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 0);
    const std::string no_config = dir.write(
        "no_config.hex", hex_words(0, {0x2805}) + hex_words(0x2000, {1, 2, 3, 4}) + HEX_END);
    r = run({"-y", "--verify", no_config, "--config", "0x3FE4"});
    EXPECT_TRUE(r.out.ends_with(chip_crc + "Chip matches " + no_config + ".\r\n")) << r.out;
    EXPECT_EQ(r.status, 0);
    r = run({"-y", "--config", "0x3FF4", "--verify", gaps});
    EXPECT_TRUE(r.out.ends_with(WHOLE_CHIP_READ +
                                "Differs at configuration 0x2007: chip 11E4, file 11F4\r\n" +
                                chip_crc + "Chip does not match " + gaps + ": 1 difference.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);

    // The last word below the calibration is compared like any other.
    const std::string last = dir.write("last.hex", hex_words(0x3FE, {0x3FFE}) + small_program());
    r = run({"-y", "--verify", last});
    EXPECT_TRUE(r.out.ends_with(WHOLE_CHIP_READ +
                                "Differs at program 0x03FE: chip 3FFF, file 3FFE\r\n" + chip_crc +
                                "Chip does not match " + last + ": 1 difference.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);

    std::vector<std::uint16_t> code;
    for (std::uint16_t w = 0x0100; w < 0x010C; ++w) {
        code.push_back(w);
    }
    const std::string many =
        dir.write("many.hex", hex_words(0, code) + hex_words(0x2007, {0x3FF4}) + HEX_END);
    r = run({"-y", "--verify", many});
    std::string listed;
    for (unsigned a = 0; a < 10; ++a) {
        listed += format("Differs at program 0x%04X: chip %04X, file %04X\r\n", a,
                         a < CODE.size() ? CODE[a] : 0x3FFFu, 0x0100 + a);
    }
    // Words 0 to 11, four user IDs, the configuration word.
    EXPECT_TRUE(r.out.ends_with(WHOLE_CHIP_READ + listed + "... and 7 more\r\n" + chip_crc +
                                "Chip does not match " + many + ": 17 differences.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
}

// The word at 0x3FF is the chip's calibration: compared only when --osccal says what the
// program run would put there.
TEST_F(Operations, VerifyComparesTheOsccalWordOnlyWithOsccal)
{
    program(small_program());
    // The OSCCAL word is the chip's own: the CRC-32 leaves it out, whatever is compared.
    const std::string chip_crc = verify_sums(SMALL_PROGRAM_CRC, SMALL_PROGRAM_CHECKSUM);
    const std::string plain = dir.write("plain.hex", small_program());
    const std::string with_word =
        dir.write("word.hex", hex_words(0x3FF, {0x3400}) + small_program());
    struct Case {
        std::vector<std::string> options;
        std::string file;
        std::string ending;
        int status;
    };
    const Case cases[] = {
        {{}, with_word, chip_crc + "Chip matches " + with_word + ".\r\n", 0},
        {{"--osccal", "0x3440"}, plain, chip_crc + "Chip matches " + plain + ".\r\n", 0},
        {{"--osccal", "0x3450"},
         plain,
         WHOLE_CHIP_READ + "Differs at program 0x03FF: chip 3440, --osccal 3450\r\n" + chip_crc +
             "Chip does not match " + plain + ": 1 difference.\r\n",
         1},
        {{"--osccal", "file"},
         with_word,
         "Differs at program 0x03FF: chip 3440, file 3400\r\n" + chip_crc + "Chip does not match " +
             with_word + ": 1 difference.\r\n",
         1},
        {{"--osccal", "file"},
         plain,
         title_text() + "--osccal file: " + plain +
             " brings no word for 0x3FF to compare with.\r\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-y", "--verify", c.file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = run(args);
        EXPECT_TRUE(r.out.ends_with(c.ending)) << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
        expect_clean_bench(r);
    }
}

TEST_F(Operations, VerifyCannotCompareAProtectedOrDeadChip)
{
    const std::string file = dir.write("protected.hex", small_program(0x3F64));
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string ending;
    };
    const Case cases[] = {
        {"code protected",
         {},
         identification() + CONFIG_SPACE_READ +
             "Program memory is code protected: it reads as zeros and cannot be compared with " +
             file + ".\r\n" + FINAL_WAIT},
        // A dead chip that holds the data line low reads 0 everywhere: nothing is compared.
        {"stuck low",
         {{"VIZEZORO_SIM_CHIP", "stuck-low"}},
         identification("an unknown type", 0) + STUCK_LOW},
        {"no chip",
         {{"VIZEZORO_SIM_CHIP", "none"}},
         "\rChip appears to be dead or not inserted in the programmer.\r\n"},
    };
    program(small_program(0x3F64));
    const std::string memory_before = read_file(memory);
    for (const Case& c : cases) {
        const ProgramResult r = run({"--verify", file}, KEYS, c.env);
        EXPECT_TRUE(r.out.ends_with(c.ending)) << c.name << ": " << r.out;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(memory), memory_before) << c.name;
    }
}

} // namespace
