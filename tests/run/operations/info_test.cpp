// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --info through the real binary on the simulated programmer: the chip shown and nothing
// written, and what the calibration record holds for a chip like it.
#include "run/operations/operations_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace
