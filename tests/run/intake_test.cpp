// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What the operator sees of a hex file before the chip is touched, through the real binary:
// the summary and decoded configuration, or the reader's refusal; and the chip untouched.
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/vcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The configuration word of a program that sets the chip up for its internal oscillator.
const std::string CONFIG = hex_words(0x2007, {0x3FE4});

struct IntakeCase {
    const char* name;
    std::string hex;
    // Either the summary that the image gives, followed by the refusal at the question, or
    // (when `failure` is set) the message that ends the run right after the title.
    int words, eeprom, configs, ids;
    std::uint16_t config;
    std::uint32_t crc;
    std::string failure = "";
};

void PrintTo(const IntakeCase& c, std::ostream* out) { *out << c.name; }

class Intake : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(Intake, ShowsTheImageOrRefusesTheFileAndLeavesTheChipAlone)
{
    const IntakeCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("in.hex", c.hex);
    const std::string memory = dir.file("chip.hex");
    const ProgramResult r = run_program({{path}, {{"VIZEZORO_SIM_MEMORY", memory}}, "n"});
    std::string failure = c.failure;
    if (const auto at = failure.find("%s"); at != std::string::npos) {
        failure.replace(at, 2, path);
    }
    const std::string expected =
        failure.empty() ? summary_text(c.words, c.eeprom, c.configs, c.ids, c.config, c.crc) +
                              QUESTION + ABORTING
                        : failure;
    EXPECT_EQ(r.out, title_text() + expected);
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r);
    expect_same_chip(read_chip_memory(memory), factory_chip());
}

INSTANTIATE_TEST_SUITE_P(
    Files, Intake,
    ::testing::Values(
        // A goto at ORG 0 and the interrupt vector at ORG 4: the gap between is not written,
        // and the sizes count only what the file brings.
        IntakeCase{"org0_and_org4",
                   hex_words(0, {0x2805}) + hex_words(4, {0x0009}) + CONFIG + HEX_END, 2, 0, 1, 0,
                   0x3FE4, 0x59D54877},
        IntakeCase{"first_record_at_0x0010", hex_record(0x0010, {1, 2, 3, 4}) + CONFIG + HEX_END, 2,
                   0, 1, 0, 0x3FE4, 0x1DDA4F44},
        IntakeCase{"eeprom_at_0x4220",
                   hex_record(0x4220, {0x12, 0x00, 0x34, 0x00}) + CONFIG + HEX_END, 0, 2, 1, 0,
                   0x3FE4, 0xDE20F841},
        IntakeCase{"user_ids", hex_words(0x2000, {1, 2, 3, 4}) + CONFIG + HEX_END, 0, 0, 1, 4,
                   0x3FE4, 0x868E13D9},
        // A later configuration record replaces the earlier one.
        IntakeCase{"repeated_configuration",
                   hex_words(0x2007, {0x0000}) + hex_words(0x2007, {0x3FFF}) + HEX_END, 0, 0, 1, 0,
                   0x3FFF, 0x92BBC997},
        IntakeCase{"configuration_decoded", hex_words(0x2007, {0x3E95}) + HEX_END, 0, 0, 1, 0,
                   0x3E95, 0xA66144E1},
        IntakeCase{"crlf_and_lower_case",
                   ":020000000528d1\r\n:040008000900831652\r\n:02400e00e43f8d\r\n:00000001ff\r\n",
                   3, 0, 1, 0, 0x3FE4, 0x701D2E61},
        IntakeCase{"upper_address_gates_records",
                   ":020000040001F9\n" + hex_words(0, {1}) + ":020000040000FA\n" +
                       hex_words(0, {2, 3}) + CONFIG + HEX_END,
                   2, 0, 1, 0, 0x3FE4, 0xEF18E64F},
        IntakeCase{"lines_after_the_end_are_not_read",
                   hex_words(0, {1}) + CONFIG + HEX_END + "garbage\n", 1, 0, 1, 0, 0x3FE4,
                   0xB033FBD4},
        // The longest record there is, 255 data bytes, on one line of 521 characters.
        IntakeCase{"record_of_255_bytes",
                   hex_record(0, std::vector<std::uint8_t>(255, 0)) + CONFIG + HEX_END, 127, 0, 1,
                   0, 0x3FE4, 0x733F8894},
        IntakeCase{"blank_line_before_the_end", hex_words(0, {1}) + "\n" + HEX_END, 0, 0, 0, 0, 0,
                   0,
                   "Cannot decipher line 2 of hexfile %s\r\n"
                   "the line is empty: no blank line may stand before the end record\r\n"},
        IntakeCase{"program_past_the_chip", hex_words(0x400, {1}) + HEX_END, 0, 0, 0, 0, 0, 0,
                   "Cannot burn hexfile %s: program memory runs to word 0400, past the chip's "
                   "last word 03FF (1024 words)\r\n"},
        IntakeCase{"eeprom_past_the_chip", hex_eeprom(0x80, {1}) + HEX_END, 0, 0, 0, 0, 0, 0,
                   "Cannot burn hexfile %s: data EEPROM runs to byte 80, past the chip's last "
                   "byte 7F (128 bytes)\r\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The files that a cut-short download, a bad copy or a source without __CONFIG give: each is
// refused after the title, before the summary, and the programmer is never switched on.
TEST(IntakeOfADamagedFile, IsRefusedBeforeTheProgrammerIsPowered)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string trace = dir.file("trace.vcd");
    // A chip that holds a program already: it must come out as it went in.
    const ProgramResult programmed = run_program(
        {{"-y", source_path("examples/blink.hex")}, {{"VIZEZORO_SIM_MEMORY", memory}}, ""});
    ASSERT_EQ(programmed.status, 0) << programmed.out;
    const std::string memory_before = read_file(memory);

    const std::string program = hex_words(0, {0x2805, 0x0000}) + CONFIG;
    const std::string cut_short =
        "ends without its end record (:00000001FF): it may be cut "
        "short.\r\nMake it again with the assembler, or copy it again.\r\n";
    struct Case {
        const char* name;
        std::string hex;
        std::string message; // %s: the path
    };
    const Case cases[] = {
        {"empty", "", "Hexfile %s " + cut_short},
        {"no end record", program, "Hexfile %s " + cut_short},
        {"Ctrl-Z before the end record", program + "\x1A" + HEX_END, "Hexfile %s " + cut_short},
        {"not hexadecimal", ":0200000005ZZD1\n" + CONFIG + HEX_END,
         "Cannot decipher line 1 of hexfile %s\r\n'Z' at column 12 is not a hexadecimal "
         "digit\r\n"},
        {"no checksum", program + ":020000000528\n" + HEX_END,
         "Cannot decipher line 3 of hexfile %s\r\nthe byte count says 2 data bytes, the line "
         "has 1\r\n"},
        {"wrong checksum", ":020000000528D2\n" + CONFIG + HEX_END,
         "Cannot decipher line 1 of hexfile %s\r\nthe checksum is D2 but the record's bytes "
         "need D1\r\n"},
        {"data changed after the checksum", ":020000000529D1\n" + CONFIG + HEX_END,
         "Cannot decipher line 1 of hexfile %s\r\nthe checksum is D1 but the record's bytes "
         "need D0\r\n"},
        {"no __CONFIG", hex_words(0, {0x2805, 0x0000}) + HEX_END,
         "Hexfile %s holds no configuration word (0x2007): the chip would be code- and "
         "data-protected, with the LP oscillator.\r\nPut a __CONFIG line in the source and "
         "assemble it again, or give the word with --config 0xNNNN.\r\n"},
        {"half a configuration word", hex_record(0x400E, {0xE4}) + HEX_END,
         "Hexfile %s holds no configuration word (0x2007): the chip would be code- and "
         "data-protected, with the LP oscillator.\r\nPut a __CONFIG line in the source and "
         "assemble it again, or give the word with --config 0xNNNN.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("in.hex", c.hex);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{path}, std::vector<std::string>{"--verify", path}}) {
            const ProgramResult r = run_program(
                {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"VIZEZORO_SIM_TRACE", trace}}, "y  x"});
            std::string message = c.message;
            message.replace(message.find("%s"), 2, path);
            EXPECT_EQ(r.out, title_text() + message) << args[0];
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
            EXPECT_EQ(read_file(memory), memory_before);
            const Vcd vcd = parse_vcd(read_file(trace));
            EXPECT_EQ(vcd.initial.at("supply_1"), 1);
            EXPECT_EQ(vcd.initial.at("supply_2"), 1);
            for (const Vcd::Change& change : vcd.changes) {
                EXPECT_FALSE(change.wire.starts_with("supply_") && change.level == 0)
                    << change.wire << " switched on at " << change.t << " ns";
            }
        }
    }
}

TEST(IntakeOfAMissingFile, NamesThePathAndLeavesTheChipAlone)
{
    TempDir dir;
    const std::string missing = dir.file("no-such.hex");
    const ProgramResult r = run_program({{missing}, {}, "y  x"});
    EXPECT_EQ(r.out, title_text() + "Cannot open file " + missing + "\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos);
}

const std::string KEYS = "y  x";

std::vector<std::uint16_t> numbered_words(unsigned count)
{
    std::vector<std::uint16_t> words;
    for (unsigned i = 0; i < count; ++i) {
        words.push_back(std::uint16_t(0x3000 + i));
    }
    return words;
}

// 1024 words take two reads of the reader's 4 KiB buffer.
std::string image_hex(unsigned words)
{
    return hex_words(0, numbered_words(words)) + hex_words(0x2007, {0x3FE4}) + HEX_END;
}

void expect_chip_untouched(const std::string& err, const std::string& memory)
{
    expect_clean_bench(err);
    expect_same_chip(read_chip_memory(memory), factory_chip());
}

// A file that opens but cannot be read to its end is neither an empty nor a shorter image:
// the run ends after the title with the path and the cause, and the chip is never powered.
TEST(UnreadableHexFile, EndsTheRunBeforeTheSummaryWithThePathAndTheCause)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string folder = dir.file("folder") + "/";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string cause;
    };
    for (const Case& c : {Case{folder, "Is a directory"}, Case{fifo, "Not a regular file"},
                          Case{"/dev/zero", "Not a regular file"}}) {
        const ProgramResult r = run_program({{c.path}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
        EXPECT_EQ(r.out, title_text() + "Cannot read file " + c.path + ": " + c.cause + "\r\n");
        EXPECT_EQ(r.status, 1);
        expect_chip_untouched(r.err, memory);
    }
}

// The second read of the file fails, after 4 KiB of good records.
TEST(UnreadableHexFile, AReadErrorInTheMiddleIsNotTheEndOfTheFile)
{
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: no read error can be injected";
    }
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string image = dir.write("image.hex", image_hex(1024));
    const ProgramResult r = run_program({{image},
                                         {{"VIZEZORO_SIM_MEMORY", memory}},
                                         KEYS,
                                         {strace, "-o", "/dev/null", "-P", image, "-e",
                                          "trace=read", "-e", "inject=read:error=EIO:when=2"}});
    EXPECT_EQ(r.out, title_text() + "Cannot read file " + image + ": Input/output error\r\n");
    EXPECT_EQ(r.status, 1);
    expect_chip_untouched(r.err, memory);
}

// Carriage returns alone end lines, as line feeds do: the file is not one long line.
TEST(HexFileLineEnds, ACarriageReturnOnlyFileReadsAndProgramsLikeItsLineFeedTwin)
{
    TempDir dir;
    const std::vector<std::uint16_t> words = numbered_words(20);
    const std::string lf = hex_words(0, words) + hex_words(0x2007, {0x3FE4}) + HEX_END;
    std::string cr = lf;
    for (char& c : cr) {
        c = c == '\n' ? '\r' : c;
    }
    const std::string memory = dir.file("chip.hex");
    const std::string path = dir.write("cr.hex", cr);
    ProgramResult r = run_program({{path}, {{"VIZEZORO_SIM_MEMORY", memory}}, "n"});
    EXPECT_EQ(r.out,
              title_text() + summary_text(20, 0, 1, 0, 0x3FE4, 0x01CE7FFA) + QUESTION + ABORTING);

    r = run_program({{path}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    EXPECT_EQ(r.status, 0) << r.out;
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), chip.program.begin()));
    EXPECT_EQ(chip.program[20], 0x3FFF);
    EXPECT_EQ(chip.program[0x3FF], 0x3440);
}

} // namespace
