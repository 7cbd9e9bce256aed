// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "support/image_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace image_test;

class MemoryImageTest : public ::testing::Test {
protected:
    void SetUp() override { reset_image(); }
};

TEST_F(MemoryImageTest, BytesLandAtTheirChipAddressesAndSkippedPositionsReadErased)
{
    store_image_byte(0x0010, 0xAA); // program word 8
    store_image_byte(0x0011, 0x2B);
    store_image_byte(0x4002, 0x05); // user-ID word 1, low byte
    store_image_byte(0x400F, 0x31); // configuration word, high byte
    store_image_byte(0x4220, 0x12); // EEPROM cell 0x10
    store_image_byte(0x4221, 0x99); // high byte of that EEPROM word: dropped

    expect_image({0x12, {{0x10, 0xAA}, {0x11, 0x2B}}}, {3, {{2, 0x05}}}, {2, {{1, 0x31}}},
                 {0x11, {{0x10, 0x12}}});
    EXPECT_EQ(image_program_word(0), 0x3FFF);
    EXPECT_EQ(image_program_word(8), 0x2BAA);
    EXPECT_EQ(image_program_word(9), 0x0000); // past the count
    EXPECT_EQ(image_userid_word(0), 0x0000);
    EXPECT_EQ(image_userid_word(1), 0x0005);
    EXPECT_EQ(image_config_word(), 0x3100);
}

TEST_F(MemoryImageTest, LaterByteReplacesEarlierWithoutMovingTheCount)
{
    store_image_byte(0x0008, 0x11);
    store_image_byte(0x0003, 0x22); // into the gap that the first store filled
    store_image_byte(0x0003, 0x33);
    store_image_byte(0x400E, 0xC4);
    store_image_byte(0x400E, 0xFF);
    store_image_byte(0x4204, 0x01);
    store_image_byte(0x4200, 0x02);

    expect_image({9, {{3, 0x33}, {8, 0x11}}}, {}, {1, {{0, 0xFF}}}, {3, {{0, 0x02}, {2, 0x01}}});
}

TEST_F(MemoryImageTest, AnOddProgramCountLeavesTheLastHighByteZero)
{
    store_image_byte(0x0000, 0x0A);
    store_image_byte(0x0004, 0x0B);
    expect_area(Area::program, {5, {{0, 0x0A}, {4, 0x0B}}});
    EXPECT_EQ(image_program_word(0), 0x3F0A);
    EXPECT_EQ(image_program_word(2), 0x000B);
}

TEST_F(MemoryImageTest, AddressesWithoutAPlaceArePassedOver)
{
    // Between the areas, the high bytes of EEPROM words, and past 0xFFFF: an address there
    // must not come back to program memory or the configuration word by 16-bit wrap.
    const std::uint32_t addresses[] = {0x2000,  0x3FFF,  0x4008,  0x400D,  0x4010,
                                       0x41FF,  0x4201,  0x47FF,  0x4800,  0xFFFF,
                                       0x10000, 0x10001, 0x1400E, 0x14200, 0x100FD};
    for (const std::uint32_t address : addresses) {
        SCOPED_TRACE(address);
        store_image_byte(address, 0x5A);
        expect_image({}, {}, {}, {});
    }
}

TEST_F(MemoryImageTest, NoAddressReachesPastItsArea)
{
    for (std::uint32_t address = 0; address < 0x20000; ++address) {
        store_image_byte(address, 0xA5);
    }
    AreaContents program{0x2000, {}};
    AreaContents userid{8, {}};
    AreaContents config{2, {}};
    AreaContents eeprom{0x300, {}};
    for (std::size_t p = 0; p < 0x2000; ++p) {
        program.stored[p] = 0xA5;
    }
    for (std::size_t p = 0; p < 8; ++p) {
        userid.stored[p] = 0xA5;
    }
    config.stored = {{0, 0xA5}, {1, 0xA5}};
    for (std::size_t p = 0; p < 0x300; ++p) {
        eeprom.stored[p] = 0xA5;
    }
    expect_image(program, userid, config, eeprom);
}

TEST_F(MemoryImageTest, ClearImageZeroesTheBytesAndKeepsTheCounts)
{
    store_image_byte(0x0003, 0x12);
    store_image_byte(0x4007, 0x34);
    store_image_byte(0x400F, 0x56);
    store_image_byte(0x4202, 0x78);
    clear_image();
    EXPECT_EQ(memory_image.program_count, 4);
    EXPECT_EQ(memory_image.userid_count, 8);
    EXPECT_EQ(memory_image.config_count, 2);
    EXPECT_EQ(memory_image.eeprom_count, 2);
    const MemoryImage zero{};
    memory_image.program_count = memory_image.userid_count = 0;
    memory_image.config_count = memory_image.eeprom_count = 0;
    EXPECT_EQ(std::memcmp(&memory_image, &zero, sizeof zero), 0);
}

using ImageSizeDeathTest = MemoryImageTest;

struct SizeCase {
    const char* name;
    std::uint32_t last_address; // the highest byte address the file brings
    const char* message;        // "" when the image fits the chip; %s is the path
};

TEST_F(ImageSizeDeathTest, ImagesLargerThanTheChipAreRefused)
{
    const SizeCase cases[] = {
        {"1024 program words", 0x07FF, ""},
        {"1025 program words", 0x0800,
         "Cannot burn hexfile %s: program memory runs to word 0400, past the chip's last word "
         "03FF (1024 words)\r\n"},
        {"program word 0x0FFF", 0x1FFF,
         "Cannot burn hexfile %s: program memory runs to word 0FFF, past the chip's last word "
         "03FF (1024 words)\r\n"},
        {"128 EEPROM bytes", 0x42FE, ""},
        {"129 EEPROM bytes", 0x4300,
         "Cannot burn hexfile %s: data EEPROM runs to byte 80, past the chip's last byte 7F "
         "(128 bytes)\r\n"},
        {"all user IDs and the configuration word", 0x400F, ""},
    };
    const char* path = "dir/too big.hex";
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_image();
        store_image_byte(0x0000, 0x01);
        store_image_byte(c.last_address, 0x02);
        std::string expected(512, '\0');
        expected.resize(std::snprintf(expected.data(), expected.size(), c.message, path));
        flush_parent_output();
        // An image that fits goes on silently; one that does not ends with its message.
        EXPECT_EXIT(
            {
                redirect_child_console();
                refuse_image_larger_than_chip(path);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(expected.empty() ? 0 : 1), ::testing::Eq(expected));
    }
}

TEST_F(ImageSizeDeathTest, BothAreasTooLargeAreBothNamed)
{
    store_image_byte(0x0801, 0x00);
    store_image_byte(0x4400, 0x00);
    flush_parent_output();
    EXPECT_EXIT(
        {
            redirect_child_console();
            refuse_image_larger_than_chip("big.hex");
        },
        ::testing::ExitedWithCode(1),
        ::testing::Eq(std::string("Cannot burn hexfile big.hex: program memory runs to word "
                                  "0400, past the chip's last word 03FF (1024 words)\r\n"
                                  "Cannot burn hexfile big.hex: data EEPROM runs to byte 100, "
                                  "past the chip's last byte 7F (128 bytes)\r\n")));
}

} // namespace
