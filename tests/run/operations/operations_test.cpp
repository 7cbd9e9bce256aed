// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operations beyond the program run, through the real binary on the simulated
// programmer: what the operator sees, the exit status, the files written and what the chip
// holds afterwards.
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/trace_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string PROMPTS = POWER_PROMPT + INSERT_PROMPT + BLANKED_LINE;
const std::string FINAL_WAIT = "Remove PIC from programmer then press spacebar. <spacebar>\r\n";
const std::string KEYS = "  x"; // power applied, chip inserted, the final key
const std::string CONFIG_SPACE_READ = "Reading user IDs and configuration word... Done\r\n";

std::string identification(const std::string& chip = "a PICF12F629", unsigned id = 0x0F82)
{
    return "\rChip appears to be " + chip + format(" ID: %04X\r\n", id);
}

std::string calibration_read(unsigned osccal = 0x3440, unsigned bandgap = 1)
{
    return format("Reading OSCCAL from chip... Done. OSCCAL = 0x%04X\r\n", osccal) +
           format("Reading bandgap from chip... Done. Bandgap = 0x%01X\r\n", bandgap);
}

std::string progress(const char* what, unsigned count)
{
    std::string text;
    for (unsigned i = 1; i <= count; ++i) {
        text += format("\rReading %s %u of %u... ", what, i, count);
    }
    return text + "Done\r\n";
}
std::string words_read(unsigned count) { return progress("program word", count); }
std::string bytes_read(unsigned count) { return progress("EEPROM data byte", count); }
// The refusal of a chip whose device ID reads 0000, after its identification.
const std::string STUCK_LOW =
    "The device ID reads 0000: the data line stays low (a chip in backwards, a short, pin 11 "
    "not wired), and nothing read from the chip can be trusted. Nothing has been erased or "
    "written.\r\nTest the programmer with an empty socket first: it must say that the chip is "
    "dead or not inserted.\r\n";
const std::string WHOLE_CHIP_READ = CONFIG_SPACE_READ + words_read(1024) + bytes_read(128);
// The chip's CRC-32 and checksum as --verify shows them, and as --info and --dump do, aligned
// with their other lines.
std::string verify_sums(const std::string& crc, const std::string& checksum)
{
    return "Chip CRC-32: " + crc + "\r\nChip checksum: " + checksum + "\r\n";
}
std::string shown_sums(const std::string& crc, const std::string& checksum)
{
    return "                 Chip CRC-32: " + crc +
           "\r\n               Chip checksum: " + checksum + "\r\n";
}
const std::string NO_CHECKSUM = "not known, program memory is code protected";

// The decoded lines of a configuration word, as the summary prints them.
std::string decoded(std::uint16_t config)
{
    const std::string summary = summary_text(0, 0, 0, 0, config);
    return summary.substr(summary.find("          Oscillator type is:"));
}

// A small program with every area: two words left erased in program memory, all four user
// IDs, a configuration word without protection, three EEPROM bytes. A chip programmed from
// it has the CRC-32 SMALL_PROGRAM_CRC (worked out with Python's zlib) and the checksum
// SMALL_PROGRAM_CHECKSUM (its words summed by hand).
const std::vector<std::uint16_t> CODE{0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD, 0x1683};
const std::string SMALL_PROGRAM_CRC = "4C653C47";
const std::string SMALL_PROGRAM_CHECKSUM = "C828";
std::string small_program(std::uint16_t config = 0x3FE4)
{
    return hex_words(0, CODE) + hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {config}) +
           hex_eeprom(0, {0x12, 0x00, 0xFE}) + HEX_END;
}

class Operations : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");

    ProgramResult run(std::vector<std::string> args, const std::string& keys = "",
                      std::map<std::string, std::string> env = {})
    {
        env.emplace("VIZEZORO_SIM_MEMORY", memory);
        // One calibration record for the runs of a test, as for one operator.
        env.emplace("XDG_STATE_HOME", dir.path());
        return run_program({std::move(args), env, keys});
    }

    // What --info shows of a record that holds one value for the chip: the last line's.
    std::string one_recorded_value(const std::string& chip)
    {
        const std::string record = read_file(dir.file("vizezoro/calibration.log"));
        const std::size_t start = record.rfind('\n', record.size() - 2);
        const std::string line = record.substr(start == std::string::npos ? 0 : start + 1);
        return "Calibration recorded for " + chip +
               ", newest first:\r\n  OSCCAL 0x3440, bandgap 1: " + line.substr(0, line.find(' ')) +
               ", programmed from " +
               line.substr(line.find(" file=") + 6, line.size() - line.find(" file=") - 7) + "\r\n";
    }

    // The program run, as a script would start it.
    void program(const std::string& hex, std::map<std::string, std::string> env = {})
    {
        const ProgramResult r = run({"-y", dir.write("program.hex", hex)}, "", std::move(env));
        ASSERT_EQ(r.status, 0) << r.out;
    }

    // Puts the chip in a state given by memory file records (cells not named are factory
    // fresh), as a chip taken from another bench would be.
    void seed(const std::string& hex) { dir.write("chip.hex", hex); }
};

// The chip read into a file; that file programmed onto a second, factory-fresh chip with
// its own calibration; the second chip verified against the file.
TEST_F(Operations, ReadFileProgramsAnotherChipThatThenVerifies)
{
    program(small_program());
    const ChipMemory first = read_chip_memory(memory);
    const std::string memory_before = read_file(memory);

    const std::string copy = dir.file("copy.hex");
    const ProgramResult r = run({"--read", copy}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + WHOLE_CHIP_READ +
                         "Chip read into " + copy + ".\r\n" + FINAL_WAIT);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);
    // The file holds the chip as it reads, every area in full; the chip is as it was.
    expect_same_chip(read_chip_memory(copy), first);
    EXPECT_EQ(read_file(memory), memory_before);

    const std::string second = dir.file("second.hex");
    dir.write("second.hex", OWN_CALIBRATION);
    const std::map<std::string, std::string> on_second{{"VIZEZORO_SIM_MEMORY", second}};
    const ProgramResult burn = run({"-y", copy}, "", on_second);
    ASSERT_EQ(burn.status, 0) << burn.out;
    const ProgramResult check = run({"-y", "--verify", copy}, "", on_second);
    EXPECT_TRUE(check.out.ends_with("Chip matches " + copy + ".\r\n")) << check.out;
    EXPECT_EQ(check.status, 0);
    expect_clean_bench(check);

    const ChipMemory twin = read_chip_memory(second);
    EXPECT_TRUE(std::equal(first.program.begin(), first.program.end() - 1, twin.program.begin()));
    EXPECT_EQ(twin.user_ids, first.user_ids);
    EXPECT_EQ(twin.config & 0x01FFu, first.config & 0x01FFu);
    EXPECT_EQ(twin.eeprom, first.eeprom);
    EXPECT_EQ(twin.config & 0x3000u, 0x2000u) << "the second chip's bandgap bits";
    EXPECT_EQ(twin.program[0x3FF], 0x3450) << "the second chip's own OSCCAL word";
    EXPECT_EQ(first.program[0x3FF], 0x3440);
    EXPECT_EQ(first.config & 0x3000u, 0x1000u);
}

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

TEST_F(Operations, InfoShowsTheChipAndWritesNothing)
{
    program(small_program());
    const std::string memory_before = read_file(memory);
    ProgramResult r = run({"--info"}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + calibration_read() +
                         WHOLE_CHIP_READ + shown_sums(SMALL_PROGRAM_CRC, SMALL_PROGRAM_CHECKSUM) +
                         "               User ID words: 0001 0002 0003 0004\r\n"
                         "          Configuration word: 11E4\r\n"
                         "      Configuration settings: FOSC=INTRCIO,WDTE=OFF,PWRTE=ON\r\n" +
                         decoded(0x3FE4) +
                         one_recorded_value(
                             "a chip with device ID 0F82 and user IDs 0001 0002 0003 0004") +
                         FINAL_WAIT);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);
    EXPECT_EQ(read_file(memory), memory_before);

    program(small_program(0x3F64), {{"VIZEZORO_SIM_CHIP", "12F675"}});
    r = run({"-y", "--info"}, "", {{"VIZEZORO_SIM_CHIP", "12F675"}});
    EXPECT_EQ(r.out, title_text() + identification("a PICF12F675", 0x0FC4) +
                         calibration_read(0x0000, 1) + CONFIG_SPACE_READ +
                         "Program memory is code protected: the OSCCAL word reads as zeros.\r\n" +
                         shown_sums("not known, program memory is code protected", NO_CHECKSUM) +
                         "               User ID words: 0001 0002 0003 0004\r\n"
                         "          Configuration word: 1164\r\n"
                         "      Configuration settings: FOSC=INTRCIO,WDTE=OFF,PWRTE=ON,CP=ON\r\n" +
                         decoded(0x3F64) +
                         one_recorded_value(
                             "a chip with device ID 0FC4 and user IDs 0001 0002 0003 0004"));
    EXPECT_EQ(r.status, 0);
}

// A chip that lost its calibration (bandgap bits 11, OSCCAL erased), and a record that holds
// several values for chips with its device ID and user IDs, a lost one and another chip's.
TEST_F(Operations, InfoListsEachRecordedCalibrationOfAChipLikeThis)
{
    seed(hex_words(0x3FF, {0x3FFF}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    std::filesystem::create_directories(dir.file("vizezoro"));
    dir.write(
        "vizezoro/calibration.log",
        "T1 device=0F82 osccal=3440 bandgap=1 ids=3FFF,3FFF,3FFF,3FFF config=3FFF "
        "op=program file=a.hex\n"
        "T2 device=0FC2 osccal=3448 bandgap=2 ids=3FFF,3FFF,3FFF,3FFF config=3FFF op=erase\n"
        "T3 device=0F82 osccal=3444 bandgap=3 ids=3FFF,3FFF,3FFF,3FFF config=3FFF op=erase\n"
        "T4 device=0F82 osccal=3440 bandgap=1 ids=0001,0000,0000,0000 new_ids=3FFF,3FFF,3FFF,3FFF "
        "config=3FFF op=program file=b \xc2\x9b.hex\n"
        "T5 device=0F82 osccal=3FFF bandgap=3 ids=3FFF,3FFF,3FFF,3FFF config=3FFF op=erase\n");
    const std::string chip = "a chip with device ID 0F82 and user IDs 3FFF 3FFF 3FFF 3FFF";
    const std::string hint =
        "The bandgap bits read 11, as an erased chip's do, and the calibration "
        "record holds bandgap 1 (T4, programmed from b ?.hex) for " +
        chip + ". If this is that chip, give its bits back with: ";
    ProgramResult r = run({"-y", "--info"});
    EXPECT_TRUE(r.out.ends_with("Calibration recorded for " + chip +
                                ", newest first:\r\n"
                                "  OSCCAL 0x3440, bandgap 1: T4, programmed from b ?.hex\r\n"
                                "  OSCCAL 0x3444, bandgap 3: T3, --erase\r\n"
                                "Every erased chip has these user IDs: the values may be other "
                                "chips'.\r\n" +
                                hint + "vizezoro --bandgap 1 FILE\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 0);

    // Before the erase, with the command for this very run.
    const std::string file = dir.write("my program.hex", small_program());
    r = run({"-y", file});
    EXPECT_NE(
        r.out.find(calibration_read(0x3FFF, 3) + hint + "vizezoro --bandgap 1 '" + file + "'\r\n"),
        std::string::npos)
        << r.out;
    seed(hex_words(0x3FF, {0x3FFF}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    r = run({"-y", "--erase"});
    EXPECT_NE(r.out.find(hint + "vizezoro --erase --bandgap 1\r\n"), std::string::npos) << r.out;

    std::filesystem::remove(dir.file("vizezoro/calibration.log"));
    r = run({"-y", "--info"});
    EXPECT_TRUE(r.out.ends_with("No calibration recorded for " + chip + ".\r\n")) << r.out;
}

// A chip whose OSCCAL word reads 0x3FFF lost its calibration before: --info warns as the erase
// does, and where the record holds one value for a chip like it, gives the command that
// writes it back.
TEST_F(Operations, InfoWarnsOfALostCalibrationWithTheRecordedValue)
{
    seed(hex_words(0x3FF, {0x3FFF}) + HEX_END);
    std::filesystem::create_directories(dir.file("vizezoro"));
    dir.write("vizezoro/calibration.log",
              "T1 device=0F82 osccal=3448 bandgap=1 ids=3FFF,3FFF,3FFF,3FFF config=11FF "
              "op=program file=old.hex\n");
    const ProgramResult r = run({"-y", "--info"});
    EXPECT_NE(r.out.find(calibration_read(0x3FFF, 1) + WHOLE_CHIP_READ +
                         "Warning: OSCCAL = 0x3FFF is an erased word: this chip lost its "
                         "calibration before. Give the chip's own when it is programmed or "
                         "erased, with --osccal 0x34NN (the calibration record " +
                         dir.file("vizezoro/calibration.log") +
                         " may hold it).\r\n"
                         "The calibration record holds one calibration for a chip with device ID "
                         "0F82 and user IDs 3FFF 3FFF 3FFF 3FFF: 0x3448 (T1, programmed from "
                         "old.hex). If this is that chip, give it back with: vizezoro --osccal "
                         "0x3448 FILE\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0);
}

// A record that is there but cannot be read (a FIFO in its place, say) is not a record that
// holds nothing.
TEST_F(Operations, InfoSaysWhenTheRecordCannotBeRead)
{
    std::filesystem::create_directories(dir.file("vizezoro"));
    const std::string record = dir.file("vizezoro/calibration.log");
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    const ProgramResult r = run({"-y", "--info"});
    EXPECT_TRUE(r.out.ends_with("The calibration record cannot be read: " + record +
                                " is not a regular file.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 0);
}

// A record of gigabytes (a sparse file, say) is read from its end in pieces: --info finds the
// chip's line at the end within a memory limit far below the file's size.
TEST_F(Operations, InfoReadsAHugeRecordInBoundedMemory)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    std::filesystem::create_directories(dir.file("vizezoro"));
    const std::string record = dir.file("vizezoro/calibration.log");
    dir.write("vizezoro/calibration.log", "");
    ASSERT_EQ(truncate(record.c_str(), 2LL << 30), 0);
    {
        std::FILE* file = std::fopen(record.c_str(), "a");
        ASSERT_NE(file, nullptr);
        std::fputs("\nT9 device=0F82 osccal=3454 bandgap=2 ids=3FFF,3FFF,3FFF,3FFF config=3FFF "
                   "op=erase\n",
                   file);
        std::fclose(file);
    }
    const ProgramResult r =
        run_program({{"-y", "--info"},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     "",
                     {},
                     [] {
                         const rlimit limit{1ULL << 30, 1ULL << 30};
                         setrlimit(RLIMIT_AS, &limit);
                     }});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  OSCCAL 0x3454, bandgap 2: T9, --erase\r\n"), std::string::npos)
        << r.out;
#endif
}

// The records of a hex file by load offset, the end record at 0x10000.
std::map<unsigned, std::string> records_of(const std::string& text)
{
    std::map<unsigned, std::string> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const unsigned offset = unsigned(std::stoul(line.substr(3, 4), nullptr, 16));
        records[line.substr(7, 2) == "01" ? 0x10000 : offset] = line;
    }
    return records;
}

TEST_F(Operations, ReadLeavesOutWhatProtectionHides)
{
    program(small_program(0x3F64));
    const std::string file = dir.file("protected.hex");
    const ProgramResult r = run({"-y", "--read", file});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ +
                         "Program memory is code protected: it reads as zeros and is left out of " +
                         file + ".\r\n" + bytes_read(128) + "Chip read into " + file +
                         ", but for its protected memory.\r\n");
    EXPECT_EQ(r.status, 1);
    const std::map<unsigned, std::string> records = records_of(read_file(file));
    EXPECT_GE(records.begin()->first, 0x4000u) << "program memory in the file";
    EXPECT_EQ(records.at(0x400E), hex_record(0x400E, {0x64, 0x11}).substr(0, 15));
    EXPECT_TRUE(records.count(0x4200)) << "the EEPROM left out";
    EXPECT_EQ(read_chip_memory(file).eeprom, read_chip_memory(memory).eeprom);
}

// --dump shows what --read would write: program memory eight words a line, a run of erased
// lines as one, the OSCCAL word, the user IDs, the configuration word decoded, the EEPROM
// sixteen bytes a line; a protected area is named, not shown as its zeros.
TEST_F(Operations, DumpShowsTheChipForAPerson)
{
    const std::string tail = FINAL_WAIT;
    const auto dump = [&](const std::string& program, const std::string& crc,
                          const std::string& checksum, const std::string& ids_and_config,
                          std::uint16_t config, const std::string& eeprom) {
        return "\r\nProgram memory:\r\n" + program + shown_sums(crc, checksum) + ids_and_config +
               decoded(config) + "Data EEPROM:\r\n" + eeprom;
    };
    const std::string factory_ids = "               User ID words: 3FFF 3FFF 3FFF 3FFF\r\n"
                                    "          Configuration word: 11FF\r\n";
    ProgramResult r = run({"--dump"}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + WHOLE_CHIP_READ +
                         dump("0000-03F7: erased (3FFF)\r\n"
                              "03F8: 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3440\r\n"
                              "\r\n                 OSCCAL word: 3440\r\n",
                              "0C7BC1F9", "BE00", factory_ids, 0x3FFF, "00-7F: erased (FF)\r\n") +
                         tail);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);

    // Erased runs between used lines, and a last EEPROM line that is not erased.
    seed(hex_words(0, CODE) + hex_words(0x100, {0x0123}) + hex_words(0x3FF, {0x3450}) +
         hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {0x3FE4}) +
         hex_eeprom(0, {0x12, 0x00, 0xFE}) + hex_eeprom(0x7F, {0x00}) + HEX_END);
    const ChipMemory before = read_chip_memory(memory);
    r = run({"-y", "--dump"});
    EXPECT_EQ(r.out, title_text() + identification() + WHOLE_CHIP_READ +
                         dump("0000: 2805 0000 3FFF 0009 0BAD 1683 3FFF 3FFF\r\n"
                              "0008-00FF: erased (3FFF)\r\n"
                              "0100: 0123 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF\r\n"
                              "0108-03F7: erased (3FFF)\r\n"
                              "03F8: 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3450\r\n"
                              "\r\n                 OSCCAL word: 3450\r\n",
                              "FDAA01D1", "894C",
                              "               User ID words: 0001 0002 0003 0004\r\n"
                              "          Configuration word: 31E4\r\n",
                              0x3FE4,
                              "00: 12 00 FE FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n"
                              "10-6F: erased (FF)\r\n"
                              "70: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00\r\n"));
    EXPECT_EQ(r.status, 0);
    expect_same_chip(read_chip_memory(memory), before);

    // Both protections on (configuration word 0): neither area is read or shown.
    seed(hex_words(0, CODE) + hex_words(0x2007, {0x0000}) + hex_eeprom(0, {0x12}) + HEX_END);
    r = run({"-y", "--dump"});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ +
                         "Program memory is code protected: it reads as zeros and is not "
                         "shown.\r\n"
                         "Data EEPROM is read protected: it reads as zeros and is not shown.\r\n" +
                         dump("code protected: not shown\r\n"
                              "\r\n                 OSCCAL word: code protected: not shown\r\n",
                              "not known, program memory is code protected and the data "
                              "EEPROM read protected",
                              NO_CHECKSUM,
                              "               User ID words: 3FFF 3FFF 3FFF 3FFF\r\n"
                              "          Configuration word: 0000\r\n",
                              0x0000, "read protected: not shown\r\n"));
    EXPECT_EQ(r.status, 0);
}

// The file is written only when the whole read is done, and a path that cannot be written
// is told before the chip is powered.
TEST_F(Operations, AFailedReadLeavesTheFileAsItWas)
{
    const std::string earlier = dir.write("earlier.hex", "an earlier backup\n");
    ProgramResult r = run({"--read", earlier}, KEYS, {{"VIZEZORO_SIM_CHIP", "none"}});
    EXPECT_TRUE(r.out.ends_with("\rChip appears to be dead or not inserted in the programmer.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(earlier), "an earlier backup\n");

    // A protected chip gives part of an image: an earlier file stays, and the run fails.
    program(small_program(0x3F64));
    r = run({"-y", "--read", earlier});
    EXPECT_TRUE(r.out.ends_with(earlier + " is kept as it was: a read that leaves out protected "
                                          "memory does not replace a file.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(earlier), "an earlier backup\n");
    std::filesystem::remove(dir.file("program.hex"));

    const std::string nowhere = dir.file("no-folder") + "/chip.hex";
    r = run({"--read", nowhere}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + nowhere + ": " + dir.file("no-folder") +
                         ": No such file or directory\r\n");
    EXPECT_EQ(r.status, 1);
    r = run({"--read", dir.path()}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + dir.path() + ": it is a folder\r\n");
    EXPECT_EQ(r.status, 1);
    // Nothing but the files the test made and the record: no temporary file left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"earlier.hex", "chip.hex", "vizezoro"}));
}

// A chip whose data line is held low reads 0 everywhere: its device ID 0000 ends every
// operation before anything is taken from it, and an earlier backup stays byte for byte.
TEST_F(Operations, NothingReadFromADataLineHeldLowIsTrusted)
{
    const std::string backup = dir.write("backup.hex", "a good backup\n");
    const std::string zeros =
        dir.write("zeros.hex", hex_words(0, {0, 0, 0}) + hex_words(0x2000, {0, 0, 0, 0}) +
                                   hex_words(0x2007, {0}) + HEX_END);
    const std::vector<std::vector<std::string>> operations = {
        {"--read", backup}, {"--verify", zeros}, {"--blank-check"},
        {"--info"},         {"--erase"},         {zeros},
    };
    for (std::vector<std::string> args : operations) {
        const std::string name = args[0];
        args.insert(args.begin(), "-y");
        const ProgramResult r = run(args, "", {{"VIZEZORO_SIM_CHIP", "stuck-low"}});
        EXPECT_TRUE(r.out.ends_with(STUCK_LOW)) << name << ": " << r.out;
        EXPECT_EQ(r.status, 1) << name;
        expect_clean_bench(r);
        EXPECT_EQ(read_file(backup), "a good backup\n") << name;
    }
}

// The file read from the chip is on the disk before it takes the name: a power failure after
// the rename cannot leave an empty or half-written file in place of an earlier backup.
TEST_F(Operations, TheReadFileIsOnTheDiskBeforeItTakesTheName)
{
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: the order of the calls cannot be seen";
    }
    program(small_program());
    const std::string file = dir.write("backup.hex", "an earlier backup\n");
    const std::string calls = dir.file("calls");
    const ProgramResult r =
        run_program({{"-y", "--read", file},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     "",
                     {strace, "-f", "-y", "-o", calls, "-e",
                      "trace=write,fsync,fdatasync,rename,renameat,renameat2"}});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_chip_memory(file).program, read_chip_memory(memory).program);
    // The calls on the temporary file, in order: the writes, the flush, the rename.
    std::string on_temporary;
    std::istringstream in(read_file(calls));
    for (std::string line; std::getline(in, line);) {
        if (line.find("/.backup.hex.tmp-") != std::string::npos) {
            const std::size_t name = line.find_first_not_of("0123456789 ");
            on_temporary += line.substr(name, line.find('(', name) - name) + " ";
        }
    }
    EXPECT_TRUE(std::regex_match(on_temporary, std::regex("(write )+fsync rename(at|at2)? ")))
        << read_file(calls);
}

// Begin Programming (8) and the two bulk erases (9, 11) seen on the connector: the
// read-only operations send neither, the program run and the erase both.
TEST_F(Operations, ReadOnlyOperationsNeverWriteOrEraseOnTheTrace)
{
    program(small_program());
    const std::string file = dir.write("file.hex", small_program());
    struct Case {
        std::vector<std::string> args;
        bool writes;
    };
    const Case cases[] = {
        {{"-y", "--read", dir.file("read.hex")}, false},
        {{"-y", "--verify", file}, false},
        {{"-y", "--blank-check"}, false},
        {{"-y", "--info"}, false},
        {{"-y", "--dump"}, false},
        {{"-y", "--erase"}, true},
        {{"-y", file}, true},
    };
    const auto record_lines = [this] {
        const std::string record = read_file(dir.file("vizezoro/calibration.log"));
        return std::count(record.begin(), record.end(), '\n');
    };
    for (const Case& c : cases) {
        const std::string trace = dir.file("trace.vcd");
        const auto lines_before = record_lines();
        const ProgramResult r = run(c.args, "", {{"VIZEZORO_SIM_TRACE", trace}});
        EXPECT_LE(r.status, 1) << r.out;
        // Only a run that erases records the chip's calibration first.
        EXPECT_EQ(record_lines() - lines_before, c.writes ? 1 : 0) << c.args[1];
        const std::vector<unsigned> commands = commands_in_trace(read_file(trace));
        const std::set<unsigned> sent(commands.begin(), commands.end());
        EXPECT_TRUE(sent.count(4) && sent.count(6)) << c.args[1];
        for (unsigned code : {8u, 9u, 11u}) {
            EXPECT_EQ(sent.count(code) != 0, c.writes) << c.args[1] << ", command " << code;
        }
    }
}

} // namespace
