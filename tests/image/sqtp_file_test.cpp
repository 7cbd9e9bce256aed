// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Files of serial number records: the records a made file holds read back as the numbers
// made, at their places; the marks of used records; what is refused, naming its line.
#include "image/sqtp_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SqtpRecord record_at(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    SqtpRecord record;
    record.address = address;
    record.bytes = bytes;
    return record;
}

// A made file reads back record by record as the numbers it was made of, at the place it was
// made for; the records' bytes are those the chip maker's layout puts there, the least
// significant byte (or digit) at the lowest address.
TEST(SqtpFile, AMadeFileReadsBackAsItsNumbers)
{
    struct Case {
        SqtpArea area;
        unsigned address;
        unsigned bytes;
        std::uint64_t first;
        std::string first_record; // its line, as the file has it
    };
    const Case cases[] = {
        {SqtpArea::user_ids, 0, 4, 1000, ":0840000008000E00030000009F"},
        {SqtpArea::eeprom, 0x10, 3, 0x123456, ":06422000560034001200FC"},
        {SqtpArea::program, 0x3F0, 2, 0xBEEF, ":0407E000EF34BE3400"},
        {SqtpArea::eeprom, 0x78, 8, 0x0102030405060708,
         ":1042F000080007000600050004000300020001009A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_record);
        const std::string text = make_sqtp(c.area, c.address, c.bytes, c.first, 3);
        EXPECT_TRUE(text.starts_with(":020000040000FA\n" + c.first_record + "\n")) << text;
        EXPECT_TRUE(text.ends_with("\n:00000001FF\n")) << text;
        std::vector<SqtpRecord> records;
        std::string error;
        ASSERT_TRUE(parse_sqtp(text, records, error)) << error;
        ASSERT_EQ(records.size(), 3u);
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_EQ(records[k].line, k + 2);
            EXPECT_FALSE(records[k].used);
            EXPECT_EQ(text[records[k].mark], ':');
            SqtpPlace place;
            ASSERT_TRUE(sqtp_place(records[k], place, error)) << error;
            EXPECT_EQ(place.area, c.area);
            EXPECT_EQ(place.address, c.address);
            EXPECT_EQ(place.bytes, c.bytes);
            EXPECT_EQ(place.number, c.first + k);
        }
    }
}

// As another system writes the file: line ends of CR LF, an address record above zero before
// the one of the chip's, blank lines, a DOS end-of-file mark; the used records marked ';'.
TEST(SqtpFile, UsedMarksAndOtherSystemsFiles)
{
    const std::string text = ":020000040001F9\r\n:020000040000FA\r\n"
                             ";08400000000003000E0008009F\r\n"
                             "\r\n"
                             ":08400000000003000E0009009E\r\n"
                             ":00000001FF\r\n\x1A";
    std::vector<SqtpRecord> records;
    std::string error;
    ASSERT_TRUE(parse_sqtp(text, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].used);
    EXPECT_FALSE(records[1].used);
    EXPECT_EQ(records[1].line, 5u);
    EXPECT_EQ(text.substr(records[1].mark, 3), ":08");
    EXPECT_EQ(records[0].address, 0x4000u) << "the later address record holds";
    EXPECT_TRUE(is_sqtp_text("\n  ;0840..."));
    EXPECT_FALSE(is_sqtp_text("1042\n"));
    EXPECT_FALSE(is_sqtp_text(""));
}

TEST(SqtpFile, WhatIsNoFileOfRecordsIsRefusedByItsLine)
{
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {":08400000000003000E0008009E\n:00000001FF\n",
         "line 1: its checksum does not agree (the record is damaged)"},
        {":020000040000FA\n:08400000000003000E0008009F\n",
         "it has no end record (:00000001FF): it may have been cut short"},
        {":00000001FF\n:08400000000003000E0008009F\n", "line 2: a record after the end record"},
        {":020000020000FC\n:00000001FF\n",
         "line 1: a record of type 02, which a file of serial numbers does not have"},
        {"1042\n:00000001FF\n", "line 1: no record: a record begins with ':' (or ';' once used)"},
        {":0840000000000300\n", "line 1: its length byte does not agree with the record's length"},
        {":0840000000000300G\n", "line 1: an odd number of hexadecimal digits"},
        {":08400000000003000E00080X9F\n", "line 1: 'X' is no hexadecimal digit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<SqtpRecord> records;
        std::string error;
        EXPECT_FALSE(parse_sqtp(c.text, records, error));
        EXPECT_EQ(error, c.error);
    }
}

// A record whose bytes would not land as a serial number of this family: outside its memory,
// over the calibration word, code in place of a RETLW, an EEPROM byte packed without its
// high byte, more than a digit in a user ID.
TEST(SqtpFile, ARecordThatDoesNotFitTheChipIsRefused)
{
    struct Case {
        SqtpRecord record;
        std::string error;
    };
    const Case cases[] = {
        {record_at(0x7FC, {0x12, 0x34, 0x56, 0x34}),
         "its bytes 0x07FC to 0x07FF reach the calibration word at 0x3FF (bytes 0x07FE and "
         "0x07FF)"},
        {record_at(0x800, {0x12, 0x34}),
         "its bytes 0x0800 to 0x0801 lie outside program memory (0x0000 to 0x07FD), the user "
         "IDs (0x4000 to 0x4007) and the EEPROM (0x4200 to 0x42FF)"},
        {record_at(0x400E, {0xE4, 0x3F}),
         "its bytes 0x400E to 0x400F lie outside program memory (0x0000 to 0x07FD), the user "
         "IDs (0x4000 to 0x4007) and the EEPROM (0x4200 to 0x42FF)"},
        {record_at(0x42FE, {0x12, 0x00, 0x34, 0x00}),
         "its bytes 0x42FE to 0x4301 run past the EEPROM's last cell, 0x7F (bytes 0x4200 to "
         "0x42FF)"},
        {record_at(0x4220, {0x12, 0x34}),
         "its EEPROM byte at 0x4220 is followed by 34, not 00: EEPROM bytes stand one to a "
         "word, as in a hex file"},
        {record_at(0x7E0, {0x05, 0x28}), "its program word 0x3F0 is 2805, no RETLW (0x34NN)"},
        {record_at(0x4000, {1, 0, 2, 0}),
         "its bytes 0x4000 to 0x4003 are not the four user IDs whole (0x4000 to 0x4007)"},
        {record_at(0x4000, {1, 0, 0x12, 0, 3, 0, 4, 0}),
         "its user ID 1 is 0012, more than a hexadecimal digit (0 to F)"},
        {record_at(0x4221, {0x12, 0x00}),
         "its bytes 0x4221 to 0x4222 are not whole words (an even address and length)"},
        {record_at(0x4200, std::vector<std::uint8_t>(18, 0)),
         "its number is 9 bytes long; a serial number here takes 1 to 8"},
        {record_at(0x4200, {}), "the record holds no bytes"},
        {record_at(0x4220, {0xFF, 0x00, 0xFF, 0x00}),
         "its EEPROM bytes are all FF, as erased EEPROM reads: a chip given that number could "
         "not be told from one that got none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SqtpPlace place;
        std::string error;
        EXPECT_FALSE(sqtp_place(c.record, place, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
