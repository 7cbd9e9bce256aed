// What the operator sees of a hex file before the chip is touched, through the real binary:
// the summary and decoded configuration, or the reader's refusal; and the chip untouched.
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IntakeCase {
    const char* name;
    std::string hex;
    // Either the summary that the image gives, followed by the refusal at the question, or
    // (when `failure` is set) the message that ends the run right after the title.
    int words, eeprom, configs, ids;
    std::uint16_t config;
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
        failure.empty()
            ? summary_text(c.words, c.eeprom, c.configs, c.ids, c.config) + QUESTION + ABORTING
            : failure;
    EXPECT_EQ(r.out, title_text() + expected);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program, factory_chip().program);
    EXPECT_EQ(chip.config, factory_chip().config);
    EXPECT_EQ(chip.user_ids, factory_chip().user_ids);
    EXPECT_EQ(chip.eeprom, factory_chip().eeprom);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Intake,
    ::testing::Values(
        // A goto at ORG 0 and the interrupt vector at ORG 4: the gap between is not written,
        // and the sizes count only what the file brings.
        IntakeCase{"org0_and_org4", hex_words(0, {0x2805}) + hex_words(4, {0x0009}) + HEX_END, 2, 0,
                   0, 0, 0x0000},
        IntakeCase{"first_record_at_0x0010", hex_record(0x0010, {1, 2, 3, 4}) + HEX_END, 2, 0, 0, 0,
                   0x0000},
        IntakeCase{"eeprom_at_0x4220", hex_record(0x4220, {0x12, 0x00, 0x34, 0x00}) + HEX_END, 0, 2,
                   0, 0, 0x0000},
        IntakeCase{"user_ids", hex_words(0x2000, {1, 2, 3, 4}) + HEX_END, 0, 0, 0, 4, 0x0000},
        // A later configuration record replaces the earlier one.
        IntakeCase{"repeated_configuration",
                   hex_words(0x2007, {0x0000}) + hex_words(0x2007, {0x3FFF}) + HEX_END, 0, 0, 1, 0,
                   0x3FFF},
        IntakeCase{"configuration_decoded", hex_words(0x2007, {0x3E95}) + HEX_END, 0, 0, 1, 0,
                   0x3E95},
        IntakeCase{"crlf_and_lower_case", ":020000000528d1\r\n:0400080009008316c0\r\n" + HEX_END, 3,
                   0, 0, 0, 0x0000},
        IntakeCase{"upper_address_gates_records",
                   ":020000040001F9\n" + hex_words(0, {1}) + ":020000040000FA\n" +
                       hex_words(0, {2, 3}) + HEX_END,
                   2, 0, 0, 0, 0x0000},
        IntakeCase{"lines_after_the_end_are_not_read", hex_words(0, {1}) + HEX_END + "garbage\n", 1,
                   0, 0, 0, 0x0000},
        IntakeCase{"empty_file", "", 0, 0, 0, 0, 0x0000},
        IntakeCase{"blank_line_before_the_end", hex_words(0, {1}) + "\n" + HEX_END, 0, 0, 0, 0, 0,
                   "Cannot decipher line 2 of hexfile %s\r\n"},
        IntakeCase{"line_longer_than_254",
                   hex_record(0, std::vector<std::uint8_t>(122, 0)) + HEX_END, 0, 0, 0, 0, 0,
                   "Cannot decipher line 2 of hexfile %s\r\n"},
        IntakeCase{"program_past_the_chip", hex_words(0x400, {1}) + HEX_END, 0, 0, 0, 0, 0,
                   "Cannot burn hexfile %s: program memory runs to word 0400, past the chip's "
                   "last word 03FF (1024 words)\r\n"},
        IntakeCase{"eeprom_past_the_chip", hex_eeprom(0x80, {1}) + HEX_END, 0, 0, 0, 0, 0,
                   "Cannot burn hexfile %s: data EEPROM runs to byte 80, past the chip's last "
                   "byte 7F (128 bytes)\r\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(IntakeOfAMissingFile, NamesThePathAndLeavesTheChipAlone)
{
    TempDir dir;
    const std::string missing = dir.file("no-such.hex");
    const ProgramResult r = run_program({{missing}, {}, "y  x"});
    EXPECT_EQ(r.out, title_text() + "Cannot open file " + missing + "\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos);
}

} // namespace
