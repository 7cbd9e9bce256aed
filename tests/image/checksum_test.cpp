// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The chip's CRC-32 and checksum: known values, what they cover and what they leave out, and
// the chip that the program run makes of an image.
#include "image/checksum.h"
#include "image/memory_image.h"
#include "support/image_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using namespace image_test;

ChipContents erased_chip()
{
    ChipContents chip;
    chip.program.fill(0x3FFF);
    chip.user_ids.fill(0x3FFF);
    chip.config = 0x01FF;
    chip.eeprom.fill(0xFF);
    return chip;
}

// Every cell a value of its own: program word k holds k, user IDs 1 to 4, configuration
// word 01E4, EEPROM byte i holds i.
ChipContents pattern_chip()
{
    ChipContents chip;
    for (std::size_t k = 0; k < chip.program.size(); ++k) {
        chip.program[k] = std::uint16_t(k);
    }
    chip.user_ids = {1, 2, 3, 4};
    chip.config = 0x01E4;
    for (std::size_t i = 0; i < chip.eeprom.size(); ++i) {
        chip.eeprom[i] = std::uint8_t(i);
    }
    return chip;
}

// The values come from Python's zlib over the bytes laid out by hand, e.g. for the erased
// chip: zlib.crc32(b"".join(struct.pack("<H", 0x3FFF) for k in range(0x3FF)) +
// struct.pack("<4H", *[0x3FFF] * 4) + struct.pack("<H", 0x1FF) + bytes([0xFF] * 128)).
TEST(ChipCrc, KnownValues)
{
    EXPECT_EQ(chip_crc32(erased_chip()), 0x0C7BC1F9u);
    EXPECT_EQ(chip_crc32(pattern_chip()), 0x23618CD6u);
    EXPECT_EQ(chip_crc32(pattern_chip(), CrcScope::without_eeprom), 0x64494F52u);
}

// The chip's own calibration (the OSCCAL word, the bandgap bits) and the bits that read 0
// change nothing; every cell the CRC covers, to the first and the last, changes it.
TEST(ChipCrc, CoversTheFilesCellsAndLeavesTheCalibrationOut)
{
    const std::optional<std::uint32_t> base = chip_crc32(pattern_chip());
    ChipContents own = pattern_chip();
    own.program[0x3FF] = 0x3450;
    own.config |= 0x3000 | 0x0E00;
    EXPECT_EQ(chip_crc32(own), base);

    struct Change {
        const char* name;
        void (*apply)(ChipContents&);
    };
    const Change changes[] = {
        {"program word 0x000", [](ChipContents& c) { c.program[0] ^= 1; }},
        {"program word 0x3FE", [](ChipContents& c) { c.program[0x3FE] ^= 0x2000; }},
        {"user ID 3", [](ChipContents& c) { c.user_ids[3] ^= 1; }},
        {"configuration bit 8 (CPD)", [](ChipContents& c) { c.config ^= 0x0100; }},
        {"EEPROM byte 0x7F", [](ChipContents& c) { c.eeprom[0x7F] ^= 0x80; }},
    };
    for (const Change& change : changes) {
        ChipContents chip = pattern_chip();
        change.apply(chip);
        EXPECT_NE(chip_crc32(chip), base) << change.name;
    }
    // The EEPROM aside, a change there is not seen.
    ChipContents chip = pattern_chip();
    chip.eeprom[0] = 0x55;
    EXPECT_EQ(chip_crc32(chip, CrcScope::without_eeprom),
              chip_crc32(pattern_chip(), CrcScope::without_eeprom));
}

// A protected area was not read: the CRC-32 that covers it is not known.
TEST(ChipCrc, AHiddenAreaHasNoValue)
{
    ChipContents chip = pattern_chip();
    chip.has_eeprom = false;
    EXPECT_EQ(chip_crc32(chip), std::nullopt);
    EXPECT_EQ(chip_crc32(chip, CrcScope::without_eeprom), 0x64494F52u);
    chip.has_program = false;
    EXPECT_EQ(chip_crc32(chip, CrcScope::without_eeprom), std::nullopt);
}

// The two examples of the vendor's checksum table, for code protection off. The
// chip's calibration, user IDs and EEPROM do not enter the sum; a word's bits above the 14
// the chip has, and the configuration word's bits 9 to 13, do not either.
TEST(ChipChecksum, TheTablesExamplesAndWhatItLeavesOut)
{
    ChipContents blank = erased_chip();
    EXPECT_EQ(chip_checksum(blank), 0xBE00);
    blank.program[0x3FF] = 0x3450;
    blank.config = 0x31FF;
    blank.user_ids = {1, 2, 3, 4};
    blank.eeprom.fill(0);
    EXPECT_EQ(chip_checksum(blank), 0xBE00);

    ChipContents example = erased_chip();
    example.program[0x000] = 0x25E6;
    example.program[0x3FE] = 0x25E6;
    EXPECT_EQ(chip_checksum(example), 0x89CE);
    // The data protection bit is one of the nine.
    example.config = 0x00FF;
    EXPECT_EQ(chip_checksum(example), 0x88CE);

    // Hidden program memory has no checksum; a hidden EEPROM does not matter to it.
    example.has_eeprom = false;
    EXPECT_EQ(chip_checksum(example), 0x88CE);
    example.has_program = false;
    EXPECT_EQ(chip_checksum(example), std::nullopt);
}

class ImageCrc : public ::testing::Test {
protected:
    void SetUp() override { reset_image(); }
};

// What the program run leaves from an image: the words the file brings (a word of one byte
// with the other as the burn writes it), erased words in the gaps and above, the file's
// 0x3FF word not counted, 0 for user IDs it does not bring, bits 0 to 8 of its configuration
// word, erased EEPROM bytes but those it brings.
TEST_F(ImageCrc, IsTheChipTheProgramRunLeaves)
{
    store_image_byte(0x0000, 0x05); // word 0: 2805
    store_image_byte(0x0001, 0x28);
    store_image_byte(0x0008, 0x09); // word 4: 0009, words 1 to 3 a gap
    store_image_byte(0x0009, 0x00);
    store_image_byte(0x000A, 0x7F); // word 5: its low byte alone, the high byte a gap
    store_image_byte(0x07FE, 0x00); // word 3FF: the chip's calibration goes there
    store_image_byte(0x07FF, 0x34);
    store_image_byte(0x4002, 0x07); // user ID 1 alone
    store_image_byte(0x400E, 0xE4); // configuration word 3FE4
    store_image_byte(0x400F, 0x3F);
    store_image_byte(0x4204, 0x12); // EEPROM byte 2 alone

    ChipContents want = erased_chip();
    want.program[0] = 0x2805;
    want.program[4] = 0x0009;
    want.program[5] = 0x3F7F;
    want.user_ids = {0, 7, 0, 0};
    want.config = 0x01E4;
    want.eeprom[2] = 0x12;
    const ChipContents got = image_as_programmed();
    EXPECT_EQ(got.program, want.program);
    EXPECT_EQ(got.user_ids, want.user_ids);
    EXPECT_EQ(got.config, want.config);
    EXPECT_EQ(got.eeprom, want.eeprom);
    EXPECT_EQ(image_crc32(), chip_crc32(want));

    // --config puts its word in the image: the CRC-32 follows it.
    const std::uint32_t with_file_word = image_crc32();
    image_set_config_word(0x3F64);
    want.config = 0x0164;
    EXPECT_EQ(image_crc32(), chip_crc32(want));
    EXPECT_NE(image_crc32(), with_file_word);
    EXPECT_EQ(image_checksum(), chip_checksum(want));
    EXPECT_EQ(image_crc32(CrcScope::without_eeprom), chip_crc32(want, CrcScope::without_eeprom));
}

} // namespace
