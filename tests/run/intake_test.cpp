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
#include <unistd.h>
#include <vector>

namespace {

// The configuration word of a program that sets the chip up for its internal oscillator.
const std::string CONFIG = hex_words(0x2007, {0x3FE4});
// The two ways on when the file does not bring the configuration word whole.
const std::string CONFIG_WAYS_ON =
    "Put a __CONFIG line in the source and assemble it again, or "
    "give the word with --config: 0xNNNN, or the __CONFIG line's names "
    "joined by &.\r\n";

struct IntakeCase {
    const char* name;
    std::string hex;
    // The summary that the image gives, followed by the refusal at the question.
    int words, eeprom, configs, ids;
    std::uint16_t config;
    ChipSums sums;
};

void PrintTo(const IntakeCase& c, std::ostream* out) { *out << c.name; }

class Intake : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(Intake, ShowsTheImageAndLeavesTheChipAlone)
{
    const IntakeCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("in.hex", c.hex);
    const std::string memory = dir.file("chip.hex");
    ProgramResult r = run_program({{path}, {{"VIZEZORO_SIM_MEMORY", memory}}, "n"});
    EXPECT_EQ(r.out, title_text() + summary_text(c.words, c.eeprom, c.configs, c.ids, c.config) +
                         QUESTION + ABORTING);
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r);
    // A production run's summary adds the CRC-32 and checksum that each chip is compared with.
    const std::string log = dir.file("chips.log");
    r = run_program({{"--log", log, path}, {{"VIZEZORO_SIM_MEMORY", memory}}, "n"});
    EXPECT_EQ(r.out, title_text() +
                         summary_text(c.words, c.eeprom, c.configs, c.ids, c.config, c.sums) +
                         "Each chip's run is logged in " + log + ".\r\n" + QUESTION + ABORTING);
    EXPECT_EQ(r.status, 1);
    // Each chip's run opens the port for itself: refused at the question, none was begun.
    EXPECT_EQ(r.err, "");
    expect_same_chip(read_chip_memory(memory), factory_chip());
}

INSTANTIATE_TEST_SUITE_P(
    FilesThatMeanWhatTheySay, Intake,
    ::testing::Values(
        // A goto at ORG 0 and the interrupt vector at ORG 4: the gap between is not written,
        // and the sizes count only what the file brings.
        IntakeCase{"org0_and_org4",
                   hex_words(0, {0x2805}) + hex_words(4, {0x0009}) + CONFIG + HEX_END,
                   2,
                   0,
                   1,
                   0,
                   0x3FE4,
                   {0x59D54877, 0x65F5}},
        IntakeCase{"first_record_at_0x0010",
                   hex_record(0x0010, {1, 2, 3, 4}) + CONFIG + HEX_END,
                   2,
                   0,
                   1,
                   0,
                   0x3FE4,
                   {0x1DDA4F44, 0x43EB}},
        IntakeCase{"eeprom_at_0x4220",
                   hex_record(0x4220, {0x12, 0x00, 0x34, 0x00}) + CONFIG + HEX_END,
                   0,
                   2,
                   1,
                   0,
                   0x3FE4,
                   {0xDE20F841, 0xBDE5}},
        IntakeCase{"user_ids",
                   hex_words(0x2000, {1, 2, 3, 4}) + CONFIG + HEX_END,
                   0,
                   0,
                   1,
                   4,
                   0x3FE4,
                   {0x868E13D9, 0xBDE5}},
        // The same configuration record twice gives the word one value.
        IntakeCase{"repeated_configuration",
                   hex_words(0x2007, {0x3FFF}) + hex_words(0x2007, {0x3FFF}) + HEX_END,
                   0,
                   0,
                   1,
                   0,
                   0x3FFF,
                   {0x92BBC997, 0xBE00}},
        IntakeCase{"configuration_decoded",
                   hex_words(0x2007, {0x3E95}) + HEX_END,
                   0,
                   0,
                   1,
                   0,
                   0x3E95,
                   {0xA66144E1, 0xBC96}},
        IntakeCase{"crlf_and_lower_case",
                   ":020000000528d1\r\n:040008000900831652\r\n:02400e00e43f8d\r\n:00000001ff\r\n",
                   3,
                   0,
                   1,
                   0,
                   0x3FE4,
                   {0x701D2E61, 0x3C79}},
        IntakeCase{"upper_address_gates_records",
                   ":020000040001F9\n" + hex_words(0, {1}) + ":020000040000FA\n" +
                       hex_words(0, {2, 3}) + CONFIG + HEX_END,
                   2,
                   0,
                   1,
                   0,
                   0x3FE4,
                   {0xEF18E64F, 0x3DEC}},
        IntakeCase{"white_space_after_the_end",
                   hex_words(0, {1}) + CONFIG + HEX_END + "\r\n \t\r\n\n\x1A" + HEX_END,
                   1,
                   0,
                   1,
                   0,
                   0x3FE4,
                   {0xB033FBD4, 0x7DE7}},
        // Segment 0x0420 puts offset 0 at 0x4200, the data EEPROM; an upper address of 0
        // brings program memory back.
        IntakeCase{"segment_address",
                   ":020000020420D8\n" + hex_record(0, {0xAA, 0x00, 0xBB, 0x00}) +
                       ":020000040000FA\n" + hex_words(2, {0x2805}) + CONFIG + HEX_END,
                   1,
                   2,
                   1,
                   0,
                   0x3FE4,
                   {0xDD84280C, 0xA5EB}},
        // A word and an EEPROM cell given the same value twice, and an EEPROM word's high
        // byte, which the chip has not got, given two.
        IntakeCase{"same_values_twice",
                   hex_words(0, {0x2805, 0x3001}) + hex_words(1, {0x3001}) +
                       hex_record(0x4200, {0x12, 0x00}) + hex_record(0x4200, {0x12, 0xFF}) +
                       CONFIG + HEX_END,
                   2,
                   1,
                   1,
                   0,
                   0x3FE4,
                   {0xF06104FE, 0x95ED}},
        // The longest record there is, 255 data bytes, on one line of 521 characters; the
        // last word's high byte comes on the next line.
        IntakeCase{"record_of_255_bytes",
                   hex_record(0, std::vector<std::uint8_t>(255, 0)) + hex_record(0xFF, {0}) +
                       CONFIG + HEX_END,
                   128,
                   0,
                   1,
                   0,
                   0x3FE4,
                   {0x733F8894, 0xBE65}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Every file that means something other than what would be burned, refused alike by each
// operation that reads a hex file: after the title, before the summary's question, with the
// same message and status 1, and the programmer never switched on, so the chip is as it was.
TEST(IntakeRefusals, EveryOperationRefusesTheSameFilesAlike)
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
    const std::string no_config = "Hexfile %s holds no configuration word (0x2007): the chip "
                                  "would be code- and data-protected, with the LP oscillator.\r\n" +
                                  CONFIG_WAYS_ON;
    const std::string joined =
        " is another record.\r\nThis looks like two hex files joined into one: "
        "make one file that holds it all, with the assembler.\r\n";
    const std::string overlap = ".\r\nTwo parts of the source overlap (see its ORG lines), or "
                                "two files were joined into one.\r\n";
    const std::string half = ".\r\nThe chip's words are written whole: the file is damaged, or "
                             "was made for another chip.\r\n";
    const std::string wide = ", wider than the chip's 14-bit words (at most 0x3FFF). The chip "
                             "has not been touched.\r\n";
    struct Case {
        const char* name;
        std::string hex;
        std::string message; // %s: the path, DIR: its folder
        std::string file = "in.hex";
    };
    const Case cases[] = {
        // Damaged lines and files cut short.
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
        {"blank line before the end", program + "\n" + HEX_END,
         "Cannot decipher line 3 of hexfile %s\r\nthe line is empty: no blank line may stand "
         "before the end record\r\n"},
        {"assembler source", "; blink.asm\n\tlist p=12f629\n",
         "Cannot decipher line 1 of hexfile %s\r\nit begins with ';', not with the record mark "
         "':'\r\nThis is not an Intel HEX file: a .hex file from the assembler is needed.\r\n"
         "Make one with gpasm %s (gputils' assembler; it writes DIR/blink.hex).\r\n",
         "blink.asm"},
        // Records of the wrong shape for their type.
        {"an end record with data", program + ":0100000100FE\n",
         "Cannot decipher line 3 of hexfile %s\r\nan end record (type 01) holds no data bytes, "
         "this one 1\r\n"},
        {"a segment address of 1 byte", ":0100000204F9\n" + program + HEX_END,
         "Cannot decipher line 1 of hexfile %s\r\nan extended segment address record (type 02) "
         "holds 2 data bytes, this one 1\r\n"},
        {"an upper address with an address field", ":020010040000EA\n" + program + HEX_END,
         "Cannot decipher line 1 of hexfile %s\r\nan extended linear address record (type 04) "
         "has the address field 0000, this one 0010\r\n"},
        {"a start address of 2 bytes", program + ":020000050000F9\n" + HEX_END,
         "Cannot decipher line 3 of hexfile %s\r\na start linear address record (type 05) holds "
         "4 data bytes, this one 2\r\n"},
        // Records after the end record: cat prog.hex ee.hex > both.hex.
        {"two files joined", program + HEX_END + hex_eeprom(0, {1, 2}) + HEX_END,
         "Hexfile %s goes on after its end record (line 3): line 4" + joined},
        {"an indented record after the end", program + HEX_END + "; end\n  " + HEX_END,
         "Hexfile %s goes on after its end record (line 3): line 5" + joined},
        // A cell given two values.
        {"a program word twice", program + hex_words(1, {0x0008}) + HEX_END,
         "Hexfile %s gives program word 0x001 two values: its low byte, at 0x0002 in the file, "
         "is 00 on line 1 and 08 on line 3" +
             overlap},
        {"an EEPROM byte twice", hex_eeprom(3, {1}) + program + hex_eeprom(3, {2}) + HEX_END,
         "Hexfile %s gives EEPROM byte 0x03 two values: at 0x4206 in the file it is 01 on line 1 "
         "and 02 on line 4" +
             overlap},
        {"the configuration word twice",
         hex_words(0x2007, {0x0000}) + hex_words(0x2007, {0x3FFF}) + HEX_END,
         "Hexfile %s gives the configuration word (0x2007) two values: its low byte, at 0x400E "
         "in the file, is 00 on line 1 and FF on line 2" +
             overlap},
        // Half words. The first: three single bytes at 0x0001, 0x0003 and 0x0005.
        {"half program words",
         hex_record(1, {0x28}) + hex_record(3, {0x28}) + hex_record(5, {0x28}) + CONFIG + HEX_END,
         "Hexfile %s brings half of program word 0x000: its high byte (at 0x0001, line 1), not "
         "its low byte (0x0000)" +
             half},
        {"half a user ID", program + hex_record(0x4002, {0x07}) + HEX_END,
         "Hexfile %s brings half of user ID 1 (0x2001): its low byte (at 0x4002, line 3), not "
         "its high byte (0x4003)" +
             half},
        {"half a configuration word", hex_record(0x400E, {0xE4}) + HEX_END,
         "Hexfile %s brings half of the configuration word (0x2007): its low byte (at 0x400E, "
         "line 1), not its high byte (0x400F)" +
             half + CONFIG_WAYS_ON},
        // Words wider than a cell, and images larger than the chip.
        {"a program word above 0x3FFF", hex_words(0, {0x2805, 0x4001}) + CONFIG + HEX_END,
         "Cannot burn hexfile %s: program word 0x001 is 0x4001" + wide},
        {"a user ID above 0x3FFF", program + hex_words(0x2000, {0xFFFF}) + HEX_END,
         "Cannot burn hexfile %s: user ID 0 (0x2000) is 0xFFFF" + wide},
        {"a configuration word above 0x3FFF", hex_words(0x2007, {0xFFFF}) + HEX_END,
         "Cannot burn hexfile %s: the configuration word (0x2007) is 0xFFFF" + wide},
        {"program past the chip", hex_words(0x400, {1}) + CONFIG + HEX_END,
         "Cannot burn hexfile %s: program memory runs to word 0400, past the chip's last word "
         "03FF (1024 words)\r\n"},
        {"EEPROM past the chip", hex_eeprom(0x80, {1}) + CONFIG + HEX_END,
         "Cannot burn hexfile %s: data EEPROM runs to byte 80, past the chip's last byte 7F "
         "(128 bytes)\r\n"},
        // The configuration word's presence, asked after the intake by both.
        {"no __CONFIG", hex_words(0, {0x2805, 0x0000}) + HEX_END, no_config},
    };
    const std::string good = dir.write("good.hex", program + HEX_END);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.file, c.hex);
        const std::string message =
            replace_all(replace_all(c.message, "%s", path), "DIR", dir.path());
        std::vector<std::vector<std::string>> operations = {{path}, {"--verify", path}};
        // The EEPROM of another file goes through the same intake; it needs no configuration
        // word of its own, as the program's file brings the one that is written.
        if (!c.message.ends_with(CONFIG_WAYS_ON)) {
            operations.push_back({"--eeprom-from", path, good});
        }
        for (const std::vector<std::string>& args : operations) {
            const ProgramResult r = run_program(
                {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"VIZEZORO_SIM_TRACE", trace}}, "y  x"});
            EXPECT_EQ(r.out, title_text() + message) << args[0];
            EXPECT_EQ(r.status, 1);
            expect_clean_bench(r);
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

// The reason on the line after, and the hex files of the folder named (here, the one the
// run was started in).
TEST(IntakeOfAMissingFile, NamesTheReasonAndTheHexFilesOfItsFolder)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    dir.write("blink.hex", HEX_END);
    dir.write("blink.asm", "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"blnik.hex"},
          std::vector<std::string>{"--verify", "blnik.hex"}}) {
        ProgramRun run{args, {{"VIZEZORO_SIM_MEMORY", memory}}, "y  x"};
        run.in_child = [&dir] {
            if (chdir(dir.path().c_str()) != 0) {
                _exit(2);
            }
        };
        const ProgramResult r = run_program(run);
        EXPECT_EQ(r.out, title_text() + "Cannot open file blnik.hex\r\nNo such file or directory; "
                                        "the files here ending in .hex: blink.hex, chip.hex\r\n")
            << args[0];
        EXPECT_EQ(r.status, 1);
        expect_clean_bench(r);
    }
}

// A segment address moves the data records after it: 0x0420 times 16 puts the four bytes at
// 0x4200, the data EEPROM, whose cells take the low bytes; the reset vector stays as the
// erase left it, and --verify finds the chip as the file means it.
TEST(SegmentAddress, PutsTheDataWhereTheSegmentSays)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string path = dir.write(
        "segment.hex", ":02400E00E4319B\n:020000020420D8\n:04000000AA00BB0097\n" + HEX_END);
    ProgramResult r = run_program({{"-y", path}, {{"VIZEZORO_SIM_MEMORY", memory}}, ""});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("           Data EEPROM bytes: 2\r\n"), std::string::npos) << r.out;
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(memory);
    ChipMemory want = factory_chip();
    want.eeprom[0] = 0xAA;
    want.eeprom[1] = 0xBB;
    want.user_ids = {0, 0, 0, 0}; // written whole, as 0 where the file brings none
    want.config = chip.config;
    expect_same_chip(chip, want);
    EXPECT_EQ(chip.config & 0x01FFu, 0x01E4u);

    r = run_program({{"-y", "--verify", path}, {{"VIZEZORO_SIM_MEMORY", memory}}, ""});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip matches " + path + ".\r\n"), std::string::npos) << r.out;
}

const std::string KEYS = "y  x";

// The run ended after the title with the path and the cause, status 1, the chip never powered.
void expect_unread(const ProgramResult& r, const std::string& path, const std::string& cause,
                   const std::string& memory)
{
    EXPECT_EQ(r.out, title_text() + "Cannot read file " + path + ": " + cause + "\r\n");
    EXPECT_EQ(r.status, 1);
    expect_chip_untouched(r.err, memory);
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
        SCOPED_TRACE(c.path);
        expect_unread(run_program({{c.path}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS}), c.path,
                      c.cause, memory);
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
    const std::string image = dir.write("image.hex", numbered_program_hex(1024));
    const ProgramResult r = run_program({{image},
                                         {{"VIZEZORO_SIM_MEMORY", memory}},
                                         KEYS,
                                         {strace, "-o", "/dev/null", "-P", image, "-e",
                                          "trace=read", "-e", "inject=read:error=EIO:when=2"}});
    expect_unread(r, image, "Input/output error", memory);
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
    EXPECT_EQ(r.out, title_text() + summary_text(20, 0, 1, 0, 0x3FE4) + QUESTION + ABORTING);

    r = run_program({{path}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    EXPECT_EQ(r.status, 0) << r.out;
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), chip.program.begin()));
    EXPECT_EQ(chip.program[20], 0x3FFF);
    EXPECT_EQ(chip.program[0x3FF], 0x3440);
}

} // namespace
