// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The chip's factory calibration through whole runs of the real binary on the simulated
// programmer: reads that cannot be the chip's stop the run before the erase, a file's word at
// 0x3FF never lands on the calibration, --osccal gives the value, and every erasing run leaves
// a line in the operator's calibration record first.
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string KEYS = "y  x"; // proceed, power applied, chip inserted, the final key

// A small image that leaves the chip unprotected.
const std::string PLAIN_HEX = hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END;

const std::string IDENTIFIED_629 = "\rChip appears to be a PICF12F629 ID: 0F82\r\n";

std::string read_lines(unsigned osccal, unsigned bandgap)
{
    return format("Reading OSCCAL from chip... Done. OSCCAL = 0x%04X\r\n", osccal) +
           format("Reading bandgap from chip... Done. Bandgap = 0x%01X\r\n", bandgap);
}

const std::string ERASE_AND_OSCCAL = "Bulk erasing chip... Done\r\nBurning OSCCAL word... Done\r\n";

const std::string IDS_AND_CONFIG =
    "Burning user ID word 0 of 3...\rBurning user ID word 1 of 3..."
    "\rBurning user ID word 2 of 3...\rBurning User ID word 3 of 3...Done\r\n"
    "Burning configuration word 1 of 1... Done\r\n";

std::string program_progress(unsigned last, unsigned of)
{
    std::string text;
    for (unsigned k = 1; k <= last; ++k) {
        text += format("\rBurning program word %u of %u... ", k, of);
    }
    return text + "Done\r\n";
}

const std::string SUCCESS = "Programming Successful.\r\n"
                            "Remove PIC from programmer then press spacebar. <spacebar>\r\n";

// The whole output of a successful run of PLAIN_HEX on a 12F629 that read `osccal`, with
// `before_erase` between the calibration read and the erase.
std::string plain_run_text(unsigned osccal, const std::string& before_erase = "")
{
    return title_text() + summary_text(1, 0, 1, 0, 0x3FFF) + dialogue_text() + IDENTIFIED_629 +
           read_lines(osccal, 1) + before_erase + ERASE_AND_OSCCAL + IDS_AND_CONFIG +
           program_progress(1, 1) + SUCCESS;
}

std::string advice(const std::string& record)
{
    return "To go on, give the chip's calibration word with --osccal 0x34NN (the calibration "
           "record " +
           record +
           " holds the values read by earlier runs), or --osccal file for the hex file's word "
           "at 0x3FF.\r\n";
}

const std::string STUCK_LOW_REFUSAL =
    "The device ID reads 0000: the data line stays low (a chip in backwards, a short, pin 11 "
    "not wired), and nothing read from the chip can be trusted. Nothing has been erased or "
    "written.\r\n"
    "Test the programmer with an empty socket first: it must say that the chip is dead or not "
    "inserted.\r\n";

std::string warning_line(const std::string& reason)
{
    return "Warning: the calibration record cannot be written (" + reason +
           "); the lines above are the only record of this chip's calibration.\r\n";
}

// A line of the record with its time checked and cut off.
std::string without_time(const std::string& line)
{
    static const std::regex time("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, time)) << line;
    return match.empty() ? line : match.suffix().str();
}

class Calibration : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");
    std::string state = dir.file("state");
    std::string record = state + "/vizezoro/calibration.log";
    std::string image = dir.file("image.hex");

    ProgramResult program(const std::string& hex, std::vector<std::string> args = {},
                          std::map<std::string, std::string> env = {}, int user = -1)
    {
        dir.write("image.hex", hex);
        args.push_back(image);
        env["VIZEZORO_SIM_MEMORY"] = memory;
        env.emplace("XDG_STATE_HOME", state);
        ProgramRun run{args, env, KEYS};
        if (user >= 0) {
            run.in_child = as_user(user);
            run.binary = binary_for_any_user();
        }
        return run_program(run);
    }

    // A chip as a memory file describes it, the rest factory-fresh.
    void make_chip(const std::string& hex) { dir.write("chip.hex", hex); }

    // The refusal's line for the one value that the record holds for this chip, with `command`.
    std::string recorded_value(const std::string& command) const
    {
        const std::string line = record_lines().at(0);
        return "The calibration record holds one calibration for a chip with device ID 0F82 and "
               "user IDs 0000 0000 0000 0000: 0x3440 (" +
               line.substr(0, line.find(' ')) + ", programmed from " + image +
               "). If this is that chip, go on with: " + command + "\r\n";
    }

    std::vector<std::string> record_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read_file(record));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

// Re-programming a protected chip is an everyday job: while CP is latched its program memory,
// the OSCCAL word included, reads 0.
TEST_F(Calibration, AProtectedChipIsRefusedUntilItsCalibrationIsGiven)
{
    const std::string protecting = hex_words(0, {0x3001}) + hex_words(0x2007, {0x3F64}) + HEX_END;
    ASSERT_EQ(program(protecting).status, 0);
    ASSERT_EQ(record_lines().size(), 1u);
    const std::string before = read_file(memory);

    ProgramResult r = program(PLAIN_HEX);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, title_text() + summary_text(1, 0, 1, 0, 0x3FFF) + dialogue_text() +
                         IDENTIFIED_629 + read_lines(0x0000, 1) +
                         "The chip is code protected: its program memory reads as 0, so the "
                         "OSCCAL word read is not the chip's. Nothing has been erased or "
                         "written.\r\n" +
                         advice(record) + recorded_value("vizezoro --osccal 0x3440 " + image));
    expect_clean_bench(r);
    EXPECT_EQ(read_file(memory), before) << "the chip was touched";
    EXPECT_EQ(record_lines().size(), 1u) << "a run that does not erase wrote to the record";
    // --erase names its own command.
    r = run_program(
        {{"-y", "--erase"}, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", state}}, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(recorded_value("vizezoro --erase --osccal 0x3440"))) << r.out;
    EXPECT_EQ(read_file(memory), before) << "the chip was touched";

    r = program(PLAIN_HEX, {"--osccal", "0x3450"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, plain_run_text(0x0000, "OSCCAL written after the erase: 0x3450, from "
                                            "--osccal.\r\n"));
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0x3FF], 0x3450);
    EXPECT_EQ(chip.config & 0x3000u, 0x1000u) << "bandgap bits lost";
    EXPECT_EQ(chip.program[0], 0x3001);
    ASSERT_EQ(record_lines().size(), 2u);
    EXPECT_EQ(without_time(record_lines()[1]),
              "device=0F82 osccal=0000 written=3450 bandgap=1 ids=0000,0000,0000,0000 "
              "new_ids=0000,0000,0000,0000 config=1164 op=program file=" +
                  image);
}

// Firmware often brings a word for 0x3FF: an `org 0x3FF` / `retlw`, or a fill of NOPs to the
// end of memory. A flash write only clears bits, so a NOP would verify over the calibration
// and silently wipe it.
TEST_F(Calibration, TheFilesWordAt0x3FFIsNotBurnedOverTheCalibration)
{
    struct Case {
        std::uint16_t file_word;
        std::vector<std::string> options;
        std::string notice_end;
        std::uint16_t chip_word; // at 0x3FF afterwards
        std::string before_erase;
    };
    const Case cases[] = {
        {0x0000, {}, "the chip keeps its own calibration", 0x3440, ""},
        {0x34FF, {}, "the chip keeps its own calibration", 0x3440, ""},
        {0x34FF,
         {"--osccal", "0x3450"},
         "the calibration from --osccal goes there",
         0x3450,
         "OSCCAL written after the erase: 0x3450, from --osccal.\r\n"},
    };
    for (const Case& c : cases) {
        std::remove(memory.c_str());
        const std::string hex = hex_words(0, {0x2800}) + hex_words(0x3FF, {c.file_word}) +
                                hex_words(0x2007, {0x3FFF}) + HEX_END;
        const ProgramResult r = program(hex, c.options);
        EXPECT_EQ(r.status, 0) << r.out;
        // The summary counts the two words the file brings; the burn writes only the one
        // below the gap, and the erased gap is stepped over.
        EXPECT_EQ(r.out, title_text() + summary_text(2, 0, 1, 0, 0x3FFF) +
                             format("The file's word at 0x3FF (%04X) is not written: ",
                                    unsigned(c.file_word)) +
                             c.notice_end + ".\r\n" + dialogue_text() + IDENTIFIED_629 +
                             read_lines(0x3440, 1) + c.before_erase + ERASE_AND_OSCCAL +
                             IDS_AND_CONFIG + program_progress(1, 1) + SUCCESS);
        expect_clean_bench(r);
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(chip.program[0], 0x2800);
        EXPECT_EQ(chip.program[0x3FF], c.chip_word) << format("file word %04X", c.file_word);
    }
}

TEST_F(Calibration, OsccalFileWritesTheFilesWordAsTheCalibration)
{
    const std::string hex =
        hex_words(0, {0x2800}) + hex_words(0x3FF, {0x34A0}) + hex_words(0x2007, {0x3FFF}) + HEX_END;
    const ProgramResult r = program(hex, {"--osccal", "file"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, title_text() + summary_text(2, 0, 1, 0, 0x3FFF) + dialogue_text() +
                         IDENTIFIED_629 + read_lines(0x3440, 1) +
                         "OSCCAL written after the erase: 0x34A0, from --osccal file (the hex "
                         "file's word at 0x3FF).\r\n" +
                         ERASE_AND_OSCCAL + IDS_AND_CONFIG + program_progress(2, 2) + SUCCESS);
    expect_clean_bench(r);
    EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x34A0);
    ASSERT_EQ(record_lines().size(), 1u);
    EXPECT_NE(record_lines()[0].find(" osccal=3440 written=34A0 bandgap=1 "), std::string::npos);
}

TEST_F(Calibration, OsccalFileRefusesAFileWithoutACalibrationBeforeTheChip)
{
    struct Case {
        std::string hex;
        std::string message;
    };
    const Case cases[] = {
        {PLAIN_HEX, "--osccal file: " + image +
                        " brings no word for 0x3FF to write as the calibration. The chip has "
                        "not been touched.\r\n"},
        {hex_words(0x3FF, {0x3FFF}) + hex_words(0x2007, {0x3FFF}) + HEX_END,
         "--osccal file: the word at 0x3FF of " + image +
             " is 3FFF, not a calibration (a RETLW, 0x34NN). The chip has not been touched.\r\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = program(c.hex, {"--osccal", "file"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, title_text() + c.message);
        expect_clean_bench(r);
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(chip.program, factory_chip().program);
        EXPECT_FALSE(std::filesystem::exists(record));
    }
}

// 0x3FFF: the calibration was lost before this run. It goes back as it is, as no better value
// is known, and the operator is told how to give the right one.
TEST_F(Calibration, AnErasedOsccalWordWarnsAndIsWrittenBack)
{
    make_chip(hex_words(0x3FF, {0x3FFF}) + HEX_END);
    const ProgramResult r = program(PLAIN_HEX);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, plain_run_text(0x3FFF, "Warning: OSCCAL = 0x3FFF is an erased word: this "
                                            "chip lost its calibration before. It is written "
                                            "back as read; give the chip's own with --osccal "
                                            "0x34NN (the calibration record " +
                                                record + " may hold it).\r\n"));
    expect_clean_bench(r);
    EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x3FFF);
}

// A chip whose bandgap bits were lost earlier (they read 11): --bandgap gives them back, on
// the program run and on --erase; the record keeps what the chip held.
TEST_F(Calibration, BandgapGivesTheBitsBack)
{
    make_chip(hex_words(0x2007, {0x3FFF}) + HEX_END);
    ProgramResult r = program(PLAIN_HEX, {"--bandgap", "1"});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    EXPECT_NE(r.out.find("Reading bandgap from chip... Done. Bandgap = 0x3\r\nBandgap written "
                         "after the erase: 0x1, from --bandgap.\r\nBulk erasing chip... "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_chip_memory(memory).config & 0x31FFu, 0x11FFu);
    EXPECT_NE(record_lines().at(0).find(" bandgap=3 "), std::string::npos) << record_lines()[0];

    r = run_program({{"-y", "--erase", "--bandgap", "2"},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", state}},
                     ""});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    EXPECT_EQ(read_chip_memory(memory).config & 0x31FFu, 0x21FFu);
    EXPECT_NE(record_lines().at(1).find(" bandgap=1 "), std::string::npos) << record_lines()[1];
}

// Bits 14 and 15 do not exist in the chip's cells: a program word or user ID above 0x3FFF
// (a 16-bit fill) would fail its verify after the erase. It is refused before the chip is
// touched, naming the first one.
TEST_F(Calibration, WordsWiderThanACellAreRefusedBeforeTheChip)
{
    const struct {
        std::string hex;
        std::string refusal;
    } cases[] = {
        {hex_words(0, {0x3001}) + hex_words(0x2000, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}) + HEX_END,
         "user ID 0 (0x2000) is 0xFFFF"},
        {hex_words(0, {0x3001, 0x3002}) + hex_words(0x10, {0x3FFF, 0x4001}) +
             hex_words(0x2000, {0xFFFF}) + HEX_END,
         "program word 0x011 is 0x4001"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(memory);
        const ProgramResult r = program(c.hex);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with("Cannot burn hexfile " + image + ": " + c.refusal +
                                    ", wider than the chip's 14-bit words (at most 0x3FFF). The "
                                    "chip has not been touched.\r\n"))
            << r.out;
        EXPECT_EQ(r.out.find("Proceed?"), std::string::npos);
        EXPECT_EQ(read_chip_memory(memory).user_ids, factory_chip().user_ids);
        EXPECT_FALSE(std::filesystem::exists(record));
    }
}

// A read that gives no calibration: a dead chip or a data line held low, a word of 0 (what a
// stuck data line gives), any other word that is no RETLW. The chip is left as it was.
TEST_F(Calibration, AReadThatCannotBeTheChipsStopsBeforeTheErase)
{
    struct Case {
        const char* name;
        std::string chip;                       // the memory file before the run
        std::map<std::string, std::string> env; // the simulated bench
        std::vector<std::string> options;
        std::string identified;
        std::string tail; // after the identification
    };
    const std::string other_word_chip = hex_words(0, {0x0123}) + hex_words(0x3FF, {0x2ABC}) +
                                        hex_words(0x2000, {1, 2, 3, 4}) + HEX_END;
    const std::string bad_word =
        "which is not a calibration (a RETLW, 0x34NN): the link to the chip is faulty, or the "
        "word was lost before. Nothing has been erased or written.\r\n";
    const Case cases[] = {
        {"stuck low",
         other_word_chip,
         {{"VIZEZORO_SIM_CHIP", "stuck-low"}},
         {},
         "\rChip appears to be an unknown type ID: 0000\r\n",
         read_lines(0, 0) + STUCK_LOW_REFUSAL},
        {"stuck low, value given",
         other_word_chip,
         {{"VIZEZORO_SIM_CHIP", "stuck-low"}},
         {"--osccal", "0x3450"},
         "\rChip appears to be an unknown type ID: 0000\r\n",
         read_lines(0, 0) + STUCK_LOW_REFUSAL},
        {"word 0000",
         hex_words(0x3FF, {0x0000}) + HEX_END,
         {},
         {},
         IDENTIFIED_629,
         read_lines(0, 1) + "The OSCCAL word reads 0x0000, " + bad_word + advice(record)},
        {"word 2ABC",
         other_word_chip,
         {},
         {},
         IDENTIFIED_629,
         read_lines(0x2ABC, 1) + "The OSCCAL word reads 0x2ABC, " + bad_word + advice(record)},
    };
    for (const Case& c : cases) {
        make_chip(c.chip);
        // The memory file as the simulator itself writes it: a run stopped at the question.
        run_program({{image}, {{"VIZEZORO_SIM_MEMORY", memory}}, "n"});
        const std::string before = read_file(memory);
        const ProgramResult r = program(PLAIN_HEX, c.options, c.env);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, title_text() + summary_text(1, 0, 1, 0, 0x3FFF) + dialogue_text() +
                             c.identified + c.tail)
            << c.name;
        expect_clean_bench(r);
        EXPECT_EQ(read_file(memory), before) << c.name << ": the chip was touched";
        EXPECT_FALSE(std::filesystem::exists(record)) << c.name;
    }
}

// The way back from a lost calibration: a run that fails between the erase and the OSCCAL
// write-back has recorded the chip first; its line gives the value to --osccal.
TEST_F(Calibration, ALostCalibrationIsRestoredFromTheRecord)
{
    make_chip(hex_words(0x3FF, {0x3458}) + HEX_END);
    ProgramResult r = program(PLAIN_HEX, {}, {{"VIZEZORO_SIM_FAULT", "program@0x3FF"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Burning OSCCAL word... \r\nOSCCAL Failed! Wrote 3458, "
                                "Verified as 3FFF!\r\nFailed at the OSCCAL word (0x3FF). The "
                                "chip is erased and its OSCCAL word lost; program it again "
                                "with the calibration given: vizezoro --osccal 0x3458 " +
                                image + "\r\n"))
        << r.out;
    EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x3FFF) << "the calibration was lost";
    EXPECT_EQ(read_chip_memory(memory).config & 0x31FFu, 0x11FFu) << "bandgap bits lost";
    ASSERT_EQ(record_lines().size(), 1u);
    EXPECT_EQ(without_time(record_lines()[0]),
              "device=0F82 osccal=3458 bandgap=1 ids=3FFF,3FFF,3FFF,3FFF "
              "new_ids=0000,0000,0000,0000 config=11FF op=program file=" +
                  image);

    const std::string line = record_lines()[0];
    std::smatch found;
    ASSERT_TRUE(std::regex_search(line, found, std::regex(" osccal=([0-9A-F]{4}) "))) << line;
    r = program(PLAIN_HEX, {"--osccal", "0x" + found[1].str()});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x3458);
}

// One line per erasing run, with what the chip held before it, in the operator's own folder
// and readable by no one else.
TEST_F(Calibration, EveryErasingRunIsRecordedWithWhatTheChipHeld)
{
    const std::string hex = hex_words(0, {0x3001}) + hex_words(0x2000, {1, 2, 3, 0x3FFF}) +
                            hex_words(0x2007, {0x3FE4}) + HEX_END;
    ASSERT_EQ(program(hex).status, 0);
    ASSERT_EQ(program(hex, {}, {{"VIZEZORO_SIM_CHIP", "12F675"}}).status, 0);
    // An answer other than y: nothing is erased and nothing recorded.
    const std::string path = image;
    EXPECT_EQ(
        run_program({{path}, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", state}}, "n"})
            .status,
        1);

    const std::vector<std::string> lines = record_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(without_time(lines[0]), "device=0F82 osccal=3440 bandgap=1 "
                                      "ids=3FFF,3FFF,3FFF,3FFF new_ids=0001,0002,0003,3FFF "
                                      "config=11FF op=program file=" +
                                          image);
    EXPECT_EQ(without_time(lines[1]), "device=0FC4 osccal=3440 bandgap=1 "
                                      "ids=0001,0002,0003,3FFF new_ids=0001,0002,0003,3FFF "
                                      "config=11E4 op=program file=" +
                                          image);
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(stat((state + "/vizezoro").c_str(), &folder), 0);
    ASSERT_EQ(stat(record.c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
}

// The line is on the disk before the erase begins: a run killed in the middle of the erase,
// where no handler can write anything, has still left it.
TEST_F(Calibration, ARunKilledDuringTheEraseHasRecordedTheChip)
{
    dir.write("image.hex", PLAIN_HEX);
    RunningProgram run({{image},
                        {{"VIZEZORO_SIM_REALTIME", "1"},
                         {"VIZEZORO_SIM_MEMORY", memory},
                         {"XDG_STATE_HOME", state}},
                        KEYS});
    ASSERT_TRUE(run.wait_for("Bulk erasing chip... ")) << run.out();
    run.signal(SIGKILL);
    EXPECT_EQ(run.finish().status, 128 + SIGKILL);
    const std::vector<std::string> lines = record_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(without_time(lines[0]), "device=0F82 osccal=3440 bandgap=1 "
                                      "ids=3FFF,3FFF,3FFF,3FFF new_ids=0000,0000,0000,0000 "
                                      "config=11FF op=program file=" +
                                          image);
}

TEST_F(Calibration, WithoutXdgStateHomeTheRecordGoesUnderHome)
{
    const std::string home = dir.file("home");
    for (const char* state_home : {"", "relative/state"}) {
        ASSERT_EQ(program(PLAIN_HEX, {}, {{"XDG_STATE_HOME", state_home}, {"HOME", home}}).status,
                  0);
    }
    const std::string text = read_file(home + "/.local/state/vizezoro/calibration.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_FALSE(std::filesystem::exists("relative/state")); // nor under the working folder
}

// A record that cannot be written costs one warning line; the run is otherwise the same.
TEST_F(Calibration, ARecordThatCannotBeWrittenIsOneWarningLine)
{
    struct Case {
        const char* name;
        std::string state_home;
        std::string reason;
        int as_user;
        std::map<std::string, std::string> env;
    };
    const bool root = geteuid() == 0;
    const int ordinary = root ? 65534 : -1; // nobody, when the tests have the rights to be it
    const std::string plain_file = dir.write("plain", "not a folder");
    const std::string linked = dir.file("linked");
    std::filesystem::create_directories(linked + "/vizezoro");
    std::filesystem::create_symlink(dir.file("elsewhere"), linked + "/vizezoro/calibration.log");
    const std::string read_only = dir.file("read-only");
    mkdir(read_only.c_str(), 0555);
    const std::string theirs = dir.file("theirs");
    mkdir(theirs.c_str(), 0700);

    std::vector<Case> cases = {
        {"a file", plain_file, plain_file + ": " + std::strerror(ENOTDIR), -1, {}},
        {"a link",
         linked,
         linked + "/vizezoro/calibration.log is a symbolic link, which is not followed",
         -1,
         {}},
        {"no folder", "", "neither XDG_STATE_HOME nor HOME names a folder for it", -1, {}},
        {"read-only", read_only, read_only + "/vizezoro: " + std::strerror(EACCES), ordinary, {}},
    };
    if (root) {
        // The superuser writes nothing in another user's place.
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        cases.push_back({"another user's folder",
                         theirs,
                         theirs + " belongs to another user, and the superuser writes nothing "
                                  "there",
                         -1,
                         {}});
    }
    const std::string root_only = dir.file("root-only");
    if (root) {
        // Run as root with a user's HOME (sudo -E): nothing goes below that user's home, and a
        // link on the way, even in a home of root's own, is not followed into root's folders.
        const std::string users_home = dir.file("home-of-a-user");
        std::filesystem::create_directories(users_home + "/.local/state/vizezoro");
        for (const std::string& folder :
             {users_home, users_home + "/.local", users_home + "/.local/state",
              users_home + "/.local/state/vizezoro"}) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        cases.push_back(
            {"a user's home",
             "",
             users_home + " belongs to another user, and the superuser writes nothing there",
             -1,
             {{"HOME", users_home}}});
        const std::string roots_home = dir.file("home-of-root");
        std::filesystem::create_directories(roots_home + "/.local/state");
        std::filesystem::create_directory(root_only);
        std::filesystem::create_symlink(root_only, roots_home + "/.local/state/vizezoro");
        cases.push_back({"a link in the home",
                         "",
                         roots_home + "/.local/state/vizezoro is a symbolic link, which is not "
                                      "followed",
                         -1,
                         {{"HOME", roots_home}}});
    }
    // The ordinary user must reach the image and the chip's memory file.
    chmod(dir.path().c_str(), 0777);
    for (Case& c : cases) {
        std::remove(memory.c_str());
        c.env["XDG_STATE_HOME"] = c.state_home;
        c.env.emplace("HOME", "");
        const ProgramResult r = program(PLAIN_HEX, {}, c.env, c.as_user);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out, plain_run_text(0x3440, warning_line(c.reason))) << c.name;
        expect_clean_bench(r);
        EXPECT_EQ(read_chip_memory(memory).program[0], 0x3001) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
    EXPECT_FALSE(std::filesystem::exists(theirs + "/vizezoro"));
    EXPECT_TRUE(!std::filesystem::exists(root_only) || std::filesystem::is_empty(root_only));
}

// A value that is not a RETLW is a usage error, found before the port is opened: here the
// port named could not be opened at all.
TEST(OsccalOption, ABadValueIsAUsageErrorBeforeThePort)
{
    const std::map<std::string, std::string> env{{"VIZEZORO_PORT", "/nonexistent/parport"}};
    for (const char* value : {"0x3500", "0x34", "3450", "0x34G0", "", "0x034500", "0x0034"}) {
        const ProgramResult r = run_program({{"--osccal", value, "image.hex"}, env, ""});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.out, "") << value;
        EXPECT_TRUE(r.err.starts_with(std::string("vizezoro: --osccal '") + value + "'")) << r.err;
        EXPECT_TRUE(r.err.ends_with("Try 'vizezoro --help'.\n")) << r.err;
    }
    // A good value goes on to the port, which fails.
    const ProgramResult r = run_program({{"--osccal", "0x3450", "image.hex"}, env, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nonexistent/parport"), std::string::npos) << r.err;
}

} // namespace
