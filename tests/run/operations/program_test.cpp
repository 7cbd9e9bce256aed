// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Whole programming sessions: the real binary on the simulated programmer, keys on standard
// input, the chip's memory read back from the simulator's memory file afterwards.
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/trace_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <string>
#include <vector>

namespace {

const std::string KEYS = "y  x"; // proceed, power applied, chip inserted, the final key

struct Expected {
    std::string chip = "a PICF12F629";
    std::uint16_t id = 0x0F82;
    std::uint16_t osccal = 0x3440;
    unsigned bandgap = 1;
};

std::string identification_text(const Expected& e)
{
    return "\rChip appears to be " + e.chip + format(" ID: %04X\r\n", unsigned(e.id));
}

std::string calibration_text(const Expected& e)
{
    return format("Reading OSCCAL from chip... Done. OSCCAL = 0x%04X\r\n", unsigned(e.osccal)) +
           format("Reading bandgap from chip... Done. Bandgap = 0x%01X\r\n", e.bandgap) +
           "Bulk erasing chip... Done\r\n" + "Burning OSCCAL word... Done\r\n";
}

std::string ids_and_config_text()
{
    return "Burning user ID word 0 of 3...\rBurning user ID word 1 of 3..."
           "\rBurning user ID word 2 of 3...\rBurning User ID word 3 of 3...Done\r\n"
           "Burning configuration word 1 of 1... Done\r\n";
}

std::string program_text(unsigned program_count)
{
    std::string text;
    for (unsigned i = 0; i < program_count; i += 2) {
        text += format("\rBurning program word %u of %u... ", i / 2 + 1, program_count / 2);
    }
    return text + "Done\r\n";
}

std::string eeprom_text(unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        text += format("\rBurning EEPROM data byte %u of %u... ", i + 1, count);
    }
    return count != 0 ? text + "Done\r\n" : text;
}

const std::string SUCCESS_TEXT = "Programming Successful.\r\n"
                                 "Remove PIC from programmer then press spacebar. <spacebar>\r\n";

std::uint16_t written_config(std::uint16_t image_config, unsigned bandgap)
{
    return std::uint16_t(((image_config & 0x0FFFu) | (bandgap << 12)) & 0x31FFu);
}

// What a successful run of a factory-fresh 12F629 prints, from the title to the final key:
// `summary`, the dialogue, every step with its counts of program words and EEPROM bytes, and
// `before_success` (the code protection's step) right before the success.
std::string successful_run_text(const std::string& summary, unsigned program_count,
                                unsigned eeprom_count, const std::string& before_success = "")
{
    const Expected e;
    return title_text() + summary + dialogue_text() + identification_text(e) + calibration_text(e) +
           ids_and_config_text() + program_text(program_count) + eeprom_text(eeprom_count) +
           before_success + SUCCESS_TEXT;
}

// The chip holds `want`'s program memory, user IDs and data EEPROM, and its configuration
// word, as far as the bits the run writes go (0 to 8, and the bandgap bits).
void expect_programmed(const ChipMemory& chip, const ChipMemory& want,
                       const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    const ::testing::ScopedTrace trace(file, line, "the chip as programmed");
    EXPECT_EQ(chip.program, want.program);
    EXPECT_EQ(chip.user_ids, want.user_ids);
    EXPECT_EQ(chip.config & 0x31FFu, want.config);
    EXPECT_EQ(chip.eeprom, want.eeprom);
}

class Session : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");

    ProgramResult run(const std::string& hex, std::map<std::string, std::string> env = {},
                      const std::string& keys = KEYS, std::vector<std::string> options = {})
    {
        const std::string path = dir.write("image.hex", hex);
        env["VIZEZORO_SIM_MEMORY"] = memory;
        options.push_back(path);
        return run_program({options, env, keys});
    }
};

TEST_F(Session, ProgramsASmallImageAndKeepsTheCalibration)
{
    const std::vector<std::uint16_t> code{0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD, 0x1683};
    const std::string hex = hex_words(0, code) + hex_words(0x2000, {1, 2, 3, 0x3FFF}) +
                            hex_words(0x2007, {0x3FE4}) + hex_eeprom(0, {0x12, 0x00, 0xFE}) +
                            HEX_END;
    const ProgramResult r = run(hex);

    EXPECT_EQ(r.out, successful_run_text(summary_text(6, 3, 1, 4, 0x3FE4), 12, 3));
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);

    const ChipMemory chip = read_chip_memory(memory);
    ChipMemory want = factory_chip();
    std::copy(code.begin(), code.end(), want.program.begin());
    want.user_ids = {1, 2, 3, 0x3FFF};
    want.config = written_config(0x3FE4, 1);
    want.eeprom[0] = 0x12;
    want.eeprom[1] = 0x00;
    want.eeprom[2] = 0xFE;
    expect_programmed(chip, want);

    // The same image on the same chip again: the same chip, calibration still in place.
    const ProgramResult again = run(hex);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, r.out);
    expect_clean_bench(again);
    expect_same_chip(read_chip_memory(memory), chip);
}

// Code at the bottom and just below the calibration word, as compilers lay it out, and
// EEPROM data with a gap, on a used chip: only the cells the file brings are written (the
// trace of the connector shows no Begin Programming in a gap), the gaps read erased, and the
// sizes count what the file brings.
TEST_F(Session, AFileWithGapsWritesOnlyWhatItBrings)
{
    std::vector<std::uint16_t> used(1024, 0x0000);
    used[0x3FF] = 0x3440;
    dir.write("chip.hex", hex_words(0, used) + hex_words(0x2007, {0x1FFF}) +
                              hex_eeprom(0, std::vector<std::uint8_t>(128, 0x00)) + HEX_END);
    const std::vector<std::uint16_t> low{0x2805, 0x0000, 0x0009};
    const std::vector<std::uint16_t> high{0x1683, 0x23FF, 0x0008};
    const std::string hex = hex_words(0, low) + hex_words(0x3F0, high) +
                            hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {0x3FE4}) +
                            hex_eeprom(0, {0x12, 0x34}) + hex_eeprom(0x10, {0x56}) + HEX_END;
    const std::string trace = dir.file("run.vcd");
    const ProgramResult r = run(hex, {{"VIZEZORO_SIM_TRACE", trace}});

    EXPECT_EQ(r.out, successful_run_text(summary_text(6, 3, 1, 4, 0x3FE4), 12, 3));
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);

    const ChipMemory chip = read_chip_memory(memory);
    ChipMemory want = factory_chip();
    std::copy(low.begin(), low.end(), want.program.begin());
    std::copy(high.begin(), high.end(), want.program.begin() + 0x3F0);
    want.user_ids = {1, 2, 3, 4};
    want.config = written_config(0x3FE4, 1);
    want.eeprom[0] = 0x12;
    want.eeprom[1] = 0x34;
    want.eeprom[0x10] = 0x56;
    expect_programmed(chip, want);

    // The calibration word, the user IDs and the configuration word, then the file's words
    // and bytes, each at its own address.
    const std::vector<WrittenCell> cells{
        {false, 0x3FF},  {false, 0x2000}, {false, 0x2001}, {false, 0x2002}, {false, 0x2003},
        {false, 0x2007}, {false, 0x000},  {false, 0x001},  {false, 0x002},  {false, 0x3F0},
        {false, 0x3F1},  {false, 0x3F2},  {true, 0x00},    {true, 0x01},    {true, 0x10}};
    EXPECT_EQ(cells_written(read_file(trace)), cells);
}

// The committed example is real assembler output: a goto at ORG 0, the interrupt vector
// at ORG 4, __config, __idlocs and data EEPROM at ORG 0x2100.
TEST_F(Session, ProgramsAnAssemblersOutputAtItsAddresses)
{
    const ProgramResult r = run(read_file(source_path("examples/blink.hex")));
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0], 0x2805); // goto start
    EXPECT_EQ(chip.program[1], 0x3FFF); // the gap before the vector stays erased
    EXPECT_EQ(chip.program[3], 0x3FFF);
    EXPECT_EQ(chip.program[4], 0x0009); // retfie
    EXPECT_EQ(chip.program[5], 0x1683); // bsf STATUS, RP0
    EXPECT_EQ(chip.program[6], 0x23FF); // call 0x3FF
    EXPECT_EQ(chip.program[0x3FF], 0x3440);
    EXPECT_EQ(chip.user_ids, (std::array<std::uint16_t, 4>{1, 0, 0, 1}));
    EXPECT_EQ(chip.config & 0x31FFu, written_config(0x31E4, 1));
    EXPECT_EQ(chip.eeprom[0], 5);
    EXPECT_EQ(chip.eeprom[1], 0xA5);
    EXPECT_EQ(chip.eeprom[2], 0xFF);
}

// A C compiler's hex file, CRLF line ends, ends with lines of its own after the end record (the
// chip's name, a CRC and the date as ';' comments): they are passed over and the file programs.
TEST_F(Session, ProgramsACompilersFileWithItsLinesAfterTheEnd)
{
    const std::string compiled = ":020000000A28CC\r\n"
                                 ":0A0008008316FF3085008312080004\r\n"
                                 ":02400E00C431BB\r\n"
                                 ":044200004200170061\r\n"
                                 ":00000001FF\r\n"
                                 ";PIC12F629\r\n"
                                 ";CRC=7F1F  CREATED=\"28-Aug-22 00:01\"\r\n";
    const ProgramResult r = run(compiled, {}, KEYS, {"-y"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Programming Successful.\r\n")) << r.out;
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0], 0x280A);
    EXPECT_EQ(chip.program[4], 0x1683);
    EXPECT_EQ(chip.program[5], 0x30FF);
    EXPECT_EQ(chip.program[8], 0x0008);
    EXPECT_EQ(chip.program[9], 0x3FFF);
    EXPECT_EQ(chip.config & 0x31FFu, written_config(0x31C4, 1));
    EXPECT_EQ(chip.eeprom[0], 0x42);
    EXPECT_EQ(chip.eeprom[1], 0x17);
}

// The summary with the line that says where the configuration word comes from, after the
// four counts and the CRC-32.
std::string summary_with_config_line(const std::string& summary, const std::string& line)
{
    std::string text = summary;
    const std::size_t counts_end = text.find("\r\n", text.find("User ID words:")) + 2;
    return text.insert(counts_end, "          Configuration word: " + line + "\r\n");
}

// Protection is cleared last: a configuration word that protects the chip, and a word of 0
// (both protections on) given with --config, both program and verify everything first.
TEST_F(Session, CodeProtectionIsSetAfterEverythingIsVerified)
{
    struct Case {
        std::string config_record;
        std::uint16_t image_config;
        std::vector<std::string> options;
        std::uint32_t crc;
    };
    const Case cases[] = {{hex_words(0x2007, {0x3F64}), 0x3F64, {}, 0x4208EB72},
                          {"", 0x0000, {"--config", "0x0"}, 0xF5C8036D}};
    for (const Case& c : cases) {
        std::remove(memory.c_str());
        const std::string hex =
            hex_words(0, {0x3001, 0x3002}) + c.config_record + hex_eeprom(0, {0x42}) + HEX_END;
        const ProgramResult r = run(hex, {}, KEYS, c.options);
        const std::string summary = summary_text(2, 1, 1, 0, c.image_config);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out,
                  successful_run_text(c.options.empty()
                                          ? summary
                                          : summary_with_config_line(
                                                summary, "0000 from --config; the file has none"),
                                      4, 1, "Burning code protection... Done\r\n"));
        expect_clean_bench(r);
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(chip.config & 0x31FFu, written_config(c.image_config, 1));
        EXPECT_EQ(chip.config & 0x3000u, 0x1000u) << "bandgap bits lost";
        EXPECT_EQ(chip.program[0], 0x3001);
        EXPECT_EQ(chip.program[1], 0x3002);
        EXPECT_EQ(chip.program[0x3FF], 0x3440);
        EXPECT_EQ(chip.eeprom[0], 0x42);
    }
}

// --config gives the word where the file has none and replaces the file's where it has one;
// it is written as the file's would be, with the chip's own bandgap bits, and a protecting
// word of the file does not protect the chip.
TEST_F(Session, ConfigOptionSuppliesOrOverridesTheWord)
{
    struct Case {
        const char* name;
        std::string config_record;
        std::string value;
        std::string line; // in the summary
        std::uint16_t written;
        std::uint16_t decoded = 0x3FE4; // 31E4 and 3FE4 set bits 0 to 8 alike
    };
    const Case cases[] = {
        {"supplied", "", "0x3FE4", "3FE4 from --config; the file has none", 0x11E4},
        {"overriding", hex_words(0x2007, {0x3F64}), "0X31e4",
         "31E4 from --config, in place of the file's 3F64", 0x11E4},
        // The refusal of half a word names --config: it gives the word whole.
        {"completing half a word", hex_record(0x400E, {0x64}), "0x3FE4",
         "3FE4 from --config; the file has none", 0x11E4},
        {"every bit set", "", "0x3FFF", "3FFF from --config; the file has none", 0x11FF, 0x3FFF},
        // By the names of an assembler source, the word shown as the number it makes.
        {"__CONFIG names", "", "_CP_OFF & _WDT_OFF & _PWRTE_ON & _INTRC_OSC_NOCLKOUT",
         "3FE4 from --config; the file has none", 0x11E4},
        {"CONFIG settings", hex_words(0x2007, {0x3F64}), "FOSC=INTRCIO,WDTE=OFF,PWRTE=ON",
         "3FE4 from --config, in place of the file's 3F64", 0x11E4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(memory.c_str());
        const ProgramResult r = run(hex_words(0, {0x3001}) + c.config_record + HEX_END, {}, KEYS,
                                    {"--config", c.value});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out,
                  successful_run_text(
                      summary_with_config_line(summary_text(1, 0, 1, 0, c.decoded), c.line), 2, 0));
        expect_clean_bench(r);
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(chip.config & 0x31FFu, c.written);
        EXPECT_EQ(chip.program[0], 0x3001);
    }
}

TEST_F(Session, EdgesOfTheImage)
{
    // An image of the configuration word alone: every step runs, the program step prints
    // only Done, the EEPROM nothing.
    ProgramResult r = run(hex_words(0x2007, {0x3FFF}) + HEX_END);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, successful_run_text(summary_text(0, 0, 1, 0, 0x3FFF), 0, 0));
}

// A full image brings a word for 0x3FF, where the chip keeps its calibration: whatever that
// word, the program burn passes over it and the chip keeps its own.
TEST_F(Session, AFullImagePassesOverTheOscillatorCalibration)
{
    std::vector<std::uint16_t> words(1024, 0x3FFF);
    words[0] = 0x2800;
    for (const std::uint16_t at_3ff : {std::uint16_t(0x3400), std::uint16_t(0x3FFF)}) {
        std::remove(memory.c_str());
        words[0x3FF] = at_3ff;
        const ProgramResult r = run(hex_words(0, words) + hex_words(0x2007, {0x3FFF}) + HEX_END);
        EXPECT_EQ(r.status, 0) << r.out;
        expect_clean_bench(r);
        EXPECT_NE(r.out.find(format("The file's word at 0x3FF (%04X) is not written: the chip "
                                    "keeps its own calibration.\r\n",
                                    unsigned(at_3ff)) +
                             QUESTION),
                  std::string::npos)
            << r.out;
        // The summary counts the 1024 words of the file; the burn, the 1023 it writes.
        EXPECT_NE(r.out.find("Program Size in 14-bit words: 1024\r\n"), std::string::npos);
        EXPECT_NE(r.out.find("\rBurning program word 1023 of 1023... Done\r\n"), std::string::npos);
        EXPECT_EQ(r.out.find("of 1024"), std::string::npos);
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(chip.program[0], 0x2800);
        EXPECT_EQ(chip.program[0x3FF], 0x3440);
    }
}

// A full chip on the fast timing: 1023 program words, the user IDs, the configuration word and
// 128 EEPROM bytes, each written with no more than the chip's own maximum to finish in. It
// ends holding what the standard timing leaves, byte for byte in the memory file, with no
// command sent into a running write or erase, and within the board's time that the chip's
// maxima and the board's pauses allow (4.2 s of them, 4.7 s with a tenth more).
TEST_F(Session, TheFastTimingLeavesAFullChipAsTheStandardOne)
{
    std::vector<std::uint8_t> bytes(128);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = std::uint8_t(0xA5 ^ i);
    }
    const std::string hex = hex_words(0, numbered_words(1023)) + hex_words(0x2000, {1, 2, 3, 4}) +
                            hex_words(0x2007, {0x3FE4}) + hex_eeprom(0, bytes) + HEX_END;
    const std::string standard_memory = memory;
    const ProgramResult standard = run(hex);
    memory = dir.file("fast.hex");
    const ProgramResult fast = run(hex, {}, KEYS, {"--fast"});
    EXPECT_EQ(standard.status, 0) << standard.out;
    EXPECT_EQ(fast.status, 0) << fast.out;
    expect_clean_bench(standard);
    expect_clean_bench(fast);
    EXPECT_NE(fast.out.find("\rBurning EEPROM data byte 128 of 128... Done\r\n"), std::string::npos)
        << fast.out;
    EXPECT_EQ(fast.out, standard.out);
    EXPECT_EQ(read_file(memory), read_file(standard_memory));
    EXPECT_LT(simulated_seconds(fast), 4.7) << fast.err;
}

// Every way a run can fail at the chip, made the way a bench makes it.
struct Ending {
    const char* name;
    std::map<std::string, std::string> env;
    std::string last_output; // what the output ends with; FILE stands for the image's path
    // What the chip holds afterwards, for a chip that holds anything: how many of the
    // image's user IDs, program words and EEPROM bytes were written before the failing
    // cell (the rest are erased), and whether the configuration word with the chip's
    // bandgap bits is there (the file's, or an erased chip's written back on the way out).
    bool has_memory;
    int ids_written, words_written, bytes_written;
    bool config_written;
    // Whether that chip still holds its factory OSCCAL word and bandgap bits. Only a cell
    // that refuses the OSCCAL or configuration write loses them: any other failure after the
    // erase writes the bandgap bits back on its way out.
    bool calibration_kept;
};

void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

class Endings : public Session, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, PrintTheirMessageStopAndSwitchOff)
{
    const Ending& c = GetParam();
    const std::vector<std::uint16_t> code{0x3001, 0x3002, 0x3003, 0x3004};
    const std::string hex = hex_words(0, code) + hex_words(0x2000, {5, 6, 7, 8}) +
                            hex_words(0x2007, {0x3FFF}) + hex_eeprom(0, {0x11, 0x22, 0x33}) +
                            HEX_END;
    const ProgramResult r = run(hex, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(replace_all(c.last_output, "FILE", dir.file("image.hex"))))
        << r.out;
    EXPECT_EQ(r.out.find("Programming Successful"), std::string::npos);
    expect_clean_bench(r);

    ChipMemory chip = factory_chip();
    if (c.has_memory) {
        chip = read_chip_memory(memory);
        const std::uint16_t ids[4] = {5, 6, 7, 8};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(chip.user_ids[k], k < c.ids_written ? ids[k] : 0x3FFF) << "user ID " << k;
        }
        for (int a = 0; a < 4; ++a) {
            EXPECT_EQ(chip.program[a], a < c.words_written ? code[a] : 0x3FFF) << "word " << a;
        }
        const std::uint8_t bytes[3] = {0x11, 0x22, 0x33};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(chip.eeprom[i], i < c.bytes_written ? bytes[i] : 0xFF) << "EEPROM byte " << i;
        }
        EXPECT_EQ(chip.config & 0x31FFu, c.config_written ? 0x11FFu : 0x31FFu);
        EXPECT_EQ(chip.program[0x3FF] == 0x3440 && (chip.config & 0x3000u) == 0x1000u,
                  c.calibration_kept);
    } else {
        EXPECT_FALSE(std::filesystem::exists(memory)) << "a chip that holds nothing saved memory";
    }

    // The fault gone, a working 12F629 on the same memory file: the next run completes and
    // keeps the calibration the chip holds.
    const ProgramResult next = run(hex);
    EXPECT_EQ(next.status, 0) << next.out;
    expect_clean_bench(next);
    const ChipMemory after = read_chip_memory(memory);
    EXPECT_EQ(after.program[0x3FF], chip.program[0x3FF]);
    EXPECT_EQ(after.config & 0x3000u, chip.config & 0x3000u);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), after.program.begin()));
    EXPECT_EQ(after.eeprom[2], 0x33);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheBench, Endings,
    ::testing::Values(
        Ending{"no_chip",
               {{"VIZEZORO_SIM_CHIP", "none"}},
               std::string(72, ' ') +
                   "\rChip appears to be dead or not inserted in the programmer.\r\n",
               false,
               0,
               0,
               0,
               false,
               true},
        // A dead chip that holds the line low reads as an unknown type with every word 0:
        // nothing it gives is its calibration, and the run stops before the erase.
        Ending{"stuck_low",
               {{"VIZEZORO_SIM_CHIP", "stuck-low"}},
               "Reading bandgap from chip... Done. Bandgap = 0x0\r\n"
               "The device ID reads 0000: the data line stays low (a chip in backwards, a "
               "short, pin 11 not wired), and nothing read from the chip can be trusted. "
               "Nothing has been erased or written.\r\n"
               "Test the programmer with an empty socket first: it must say that the chip is "
               "dead or not inserted.\r\n",
               false,
               0,
               0,
               0,
               false,
               true},
        Ending{"program_word",
               {{"VIZEZORO_SIM_FAULT", "program@0x002"}},
               "\rBurning program word 3 of 4... \r\nFailed! Wrote 3003, Verified as 3FFF!\r\n"
               "Failed at program word 0x002. The chip holds its calibration and part of FILE; "
               "program it again: vizezoro FILE\r\n",
               true,
               4,
               2,
               0,
               true,
               true},
        Ending{"osccal",
               {{"VIZEZORO_SIM_FAULT", "program@0x3FF"}},
               "Burning OSCCAL word... \r\nOSCCAL Failed! Wrote 3440, Verified as 3FFF!\r\n"
               "Failed at the OSCCAL word (0x3FF). The chip is erased and its OSCCAL word lost; "
               "program it again with the calibration given: vizezoro --osccal 0x3440 FILE\r\n",
               true,
               0,
               0,
               0,
               true,
               false},
        Ending{"user_id",
               {{"VIZEZORO_SIM_FAULT", "program@0x2002"}},
               "\rBurning user ID word 2 of 3...\r\nID 2 Failed! Wrote 0007, Verified as 3FFF!\r\n"
               "Failed at user ID 2 (0x2002). The chip holds its calibration and user IDs 0 "
               "and 1 of FILE; program it again: vizezoro FILE\r\n",
               true,
               2,
               0,
               0,
               true,
               true},
        Ending{"config",
               {{"VIZEZORO_SIM_FAULT", "program@0x2007"}},
               "Burning configuration word 1 of 1... "
               "\r\nConfiguration Failed! Wrote 11FF, Verified as 31FF!\r\n"
               "Failed at the configuration word (0x2007). The chip holds its OSCCAL word and "
               "the user IDs of FILE; its bandgap bits are lost; program it again with the "
               "calibration given: vizezoro --bandgap 1 FILE\r\n",
               true,
               4,
               0,
               0,
               false,
               false},
        Ending{"eeprom",
               {{"VIZEZORO_SIM_FAULT", "eeprom@0x01"}},
               "\rBurning EEPROM data byte 2 of 3... \r\nData Failed! Wrote 22, Verified as FF!\r\n"
               "Failed at EEPROM byte 0x01. The chip holds its calibration and part of FILE; "
               "program it again: vizezoro FILE\r\n",
               true,
               4,
               4,
               1,
               true,
               true}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The command after a failure is one the operator can paste: a file name with a space or a
// quote in it comes quoted for the shell, as the refusals before the erase quote it.
TEST_F(Session, TheCommandAfterAFailureQuotesTheFileForTheShell)
{
    const std::string path = dir.write(
        "it's my blink.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    const ProgramResult r = run_program(
        {{path}, {{"VIZEZORO_SIM_MEMORY", memory}, {"VIZEZORO_SIM_FAULT", "program@0x3FF"}}, KEYS});
    EXPECT_EQ(r.status, 1);
    // The shell reads 'DIR/it'\''s my blink.hex' as the one word DIR/it's my blink.hex.
    std::string quoted = "'";
    quoted += dir.file("it");
    quoted += "'\\''s my blink.hex'";
    EXPECT_TRUE(r.out.ends_with(
        "program it again with the calibration given: vizezoro --osccal 0x3440 " + quoted + "\r\n"))
        << r.out;
}

} // namespace
