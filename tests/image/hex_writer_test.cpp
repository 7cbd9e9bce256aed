// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The hex writer against the two readers it must satisfy: the program run's own reader,
// which checks every record and must load back exactly what was read from the chip, and the
// simulator's memory file, which uses the same layout and must come out record for record the same.
#include "image/hex_reader.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"
#include "sim/chip_memory.h"
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every word and byte different, the high bits of the 14-bit words in use.
ChipContents varied_chip()
{
    ChipContents chip;
    for (std::size_t a = 0; a < chip.program.size(); ++a) {
        chip.program[a] = std::uint16_t((a * 0x2B5 + 0x1001) & 0x3FFF);
    }
    chip.user_ids = {0x0001, 0x3FFF, 0x2000, 0x1234};
    chip.config = 0x31E4;
    for (std::size_t i = 0; i < chip.eeprom.size(); ++i) {
        chip.eeprom[i] = std::uint8_t(0xFF - i * 3);
    }
    return chip;
}

TEST(HexWriter, TheProgramRunsReaderLoadsBackEveryLocation)
{
    const ChipContents chip = varied_chip();
    TempDir dir;
    const std::string path = dir.write("chip.hex", format_hex_file(chip));
    memory_image = MemoryImage{};
    load_hex_file(path.c_str());
    refuse_image_larger_than_chip(path.c_str());

    EXPECT_EQ(memory_image.program_count, 2 * CHIP_PROGRAM_WORDS);
    for (std::size_t a = 0; a < CHIP_PROGRAM_WORDS; ++a) {
        ASSERT_EQ(image_program_word(a), chip.program[a]) << "word " << a;
        ASSERT_TRUE(image_program_word_brought(a)) << "word " << a;
    }
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        EXPECT_EQ(image_userid_word(k), chip.user_ids[k]) << "user ID " << k;
    }
    EXPECT_EQ(image_config_word(), chip.config);
    EXPECT_TRUE(image_has_config_word());
    EXPECT_EQ(memory_image.config_count, 2u);
    EXPECT_EQ(memory_image.eeprom_count, CHIP_EEPROM_BYTES);
    for (std::size_t i = 0; i < CHIP_EEPROM_BYTES; ++i) {
        ASSERT_EQ(memory_image.eeprom_bytes[i], chip.eeprom[i]) << "EEPROM byte " << i;
        ASSERT_TRUE(image_eeprom_byte_brought(i));
    }
}

TEST(HexWriter, WritesTheLayoutOfTheSimulatorsMemoryFile)
{
    const ChipContents chip = varied_chip();
    sim::ChipMemory memory{};
    std::copy(chip.program.begin(), chip.program.end(), memory.program);
    std::copy(chip.user_ids.begin(), chip.user_ids.end(), memory.user_id);
    memory.configuration = chip.config;
    std::copy(chip.eeprom.begin(), chip.eeprom.end(), memory.eeprom);
    std::string text(sim::MEMORY_FILE_CAPACITY, '\0');
    text.resize(sim::format_memory_file(memory, text.data()));
    EXPECT_EQ(format_hex_file(chip), text);
}

// A protected area read as zeros: its records are left out, so the reader brings nothing
// there, and the other areas stand as they were.
TEST(HexWriter, LeavesOutTheAreasThatWereNotRead)
{
    ChipContents chip = varied_chip();
    chip.has_program = false;
    chip.has_eeprom = false;
    EXPECT_EQ(format_hex_file(chip), hex_words(0x2000, {0x0001, 0x3FFF, 0x2000, 0x1234}) +
                                         hex_words(0x2007, {0x31E4}) + HEX_END);
    // The checking reader takes it: it brings the user IDs and the configuration word alone.
    TempDir dir;
    const std::string path = dir.write("ids.hex", format_hex_file(chip));
    memory_image = MemoryImage{};
    load_hex_file(path.c_str());
    EXPECT_EQ(memory_image.program_count, 0u);
    EXPECT_EQ(memory_image.eeprom_count, 0u);
    EXPECT_TRUE(image_has_config_word());
    EXPECT_EQ(image_config_word(), 0x31E4);
    EXPECT_EQ(image_userid_word(3), 0x1234);
    chip.has_program = true;
    const std::string text = format_hex_file(chip);
    const std::vector<std::uint16_t> first(chip.program.begin(), chip.program.begin() + 8);
    EXPECT_TRUE(text.starts_with(hex_words(0, first))) << text.substr(0, 60);
    EXPECT_EQ(text.find(":1042"), std::string::npos);
}

} // namespace
