// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "support/chip_memory.h"
#include "support/image_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace image_test;

// A well-formed data record with `n` bytes, the bytes counting up from 1, checksum included.
std::string data_record(std::uint16_t offset, int n)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i + 1));
    }
    return hex_record(offset, bytes);
}

AreaContents counting_bytes(int n)
{
    AreaContents area{static_cast<std::uint16_t>(n), {}};
    for (int i = 0; i < n; ++i) {
        area.stored[i] = static_cast<std::uint8_t>(i + 1);
    }
    return area;
}

const std::string FOUR_BYTES = ":040000000A2B8C013A\n";
const AreaContents FOUR_BYTES_LOADED{4, {{0, 0x0A}, {1, 0x2B}, {2, 0x8C}, {3, 0x01}}};

struct LoadCase {
    const char* name;
    std::string file;
    AreaContents program, userid, config, eeprom;
};

class HexReaderTest : public ::testing::Test {
protected:
    void SetUp() override { reset_image(); }
    TempFiles files;
};

TEST_F(HexReaderTest, FixturesFillTheImage)
{
    AreaContents erased_to_0x2000{0x2000, {{0x1FFE, 0x11}, {0x1FFF, 0x22}}};

    const std::vector<LoadCase> cases = {
        // Line ends, case, the end of the file.
        {"LF line ends", FOUR_BYTES + HEX_END, FOUR_BYTES_LOADED, {}, {}, {}},
        {"CRLF line ends", ":040000000A2B8C013A\r\n:00000001FF\r\n", FOUR_BYTES_LOADED, {}, {}, {}},
        {"lower-case digits", ":040000000a2b8c013a\n:00000001ff\n", FOUR_BYTES_LOADED, {}, {}, {}},
        {"lines after the end record are never read",
         FOUR_BYTES + HEX_END + ":02000400AABB95\n\nnot a record\n",
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        {"white space after the checksum, however long the line",
         ":040000000A2B8C013A \t" + std::string(1000, ' ') + "\n" + HEX_END,
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        {"an end record without a final newline",
         FOUR_BYTES + ":00000001FF",
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},

        // Where the bytes go.
        {"ORG 0 and ORG 4 leave erased words between",
         ":020000000A2BC9\n:020008001122C3\n" + HEX_END,
         {10, {{0, 0x0A}, {1, 0x2B}, {8, 0x11}, {9, 0x22}}},
         {},
         {},
         {}},
        {"first record at 0x0010",
         ":020010001122BB\n" + HEX_END,
         {0x12, {{16, 0x11}, {17, 0x22}}},
         {},
         {},
         {}},
        {"EEPROM at 0x4220 keeps the low bytes at cell 0x10",
         ":044220001200340054\n" + HEX_END,
         {},
         {},
         {},
         {0x12, {{0x10, 0x12}, {0x11, 0x34}}}},
        {"EEPROM record with an odd byte count",
         ":0342000012003475\n" + HEX_END,
         {},
         {},
         {},
         {2, {{0, 0x12}, {1, 0x34}}}},
        {"user IDs",
         ":0840000001200220032004202E\n" + HEX_END,
         {},
         {8,
          {{0, 0x01}, {1, 0x20}, {2, 0x02}, {3, 0x20}, {4, 0x03}, {5, 0x20}, {6, 0x04}, {7, 0x20}}},
         {},
         {}},
        {"a repeated configuration record replaces the first",
         ":02400E00FF3F72\n:02400E00C431BB\n" + HEX_END,
         {},
         {},
         {2, {{0, 0xC4}, {1, 0x31}}},
         {}},
        {"configuration record with more than the word",
         ":04400E00C4310102B6\n" + HEX_END,
         {},
         {},
         {2, {{0, 0xC4}, {1, 0x31}}},
         {}},
        {"a record across the end of program memory",
         ":041FFE001122334435\n" + HEX_END,
         erased_to_0x2000,
         {},
         {},
         {}},
        {"a record at 0xFFFF does not wrap to 0",
         ":04FFFF001122334454\n" + HEX_END,
         {},
         {},
         {},
         {}},
        {"offsets between and past the areas are passed over",
         ":02200000AABB79\n:023FFE00AABB5C\n:02400800AABB51\n:02480000AABB51\n:02FFFE00AABB9C\n" +
             HEX_END,
         {},
         {},
         {},
         {}},
        {"the longest record, 255 data bytes on one line",
         data_record(0x0000, 255) + HEX_END,
         counting_bytes(255),
         {},
         {},
         {}},

        // Record types and the upper address.
        {"upper address 0x0001 gates data until 0x0000",
         ":020000040001F9\n:020000001122CB\n:020000040000FA\n:02000200334485\n" + HEX_END,
         {4, {{2, 0x33}, {3, 0x44}}},
         {},
         {},
         {}},
        {"types 02, 03 and 05 have no effect",
         ":020000021000EC\n:0400000300003800C1\n:0400000500000000F7\n" + HEX_END,
         {},
         {},
         {},
         {}},
    };

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_image();
        load_hex_file(files.write(c.file).c_str());
        expect_image(c.program, c.userid, c.config, c.eeprom);
    }
}

using HexReaderDeathTest = HexReaderTest;

TEST_F(HexReaderDeathTest, LoadingPrintsNothing)
{
    const std::string path =
        files.write(":020000040000FA\n:02400E00FF3F72\n:0342000012003475\n" + FOUR_BYTES + HEX_END);
    flush_parent_output();
    EXPECT_EXIT(
        {
            redirect_child_console();
            load_hex_file(path.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(std::string()));
}

struct FailureCase {
    const char* name;
    std::string file;
    int line;           // the line named in the message
    std::string reason; // the message's second line, without its line end
};

// Each file is refused with the line named and what is wrong with it, however much of the file
// is well formed before it.
TEST_F(HexReaderDeathTest, LinesThatAreNotRecordsEndTheRun)
{
    const std::vector<FailureCase> cases = {
        {"blank line before the end record", FOUR_BYTES + "\n" + HEX_END, 2,
         "the line is empty: no blank line may stand before the end record"},
        {"blank CRLF line", ":040000000A2B8C013A\r\n\r\n:00000001FF\r\n", 2,
         "the line is empty: no blank line may stand before the end record"},
        {"line beginning with white space", " " + HEX_END, 1,
         "it begins with a space, not with the record mark ':'"},
        {"line beginning with text", FOUR_BYTES + FOUR_BYTES + "garbage\n", 3,
         "it begins with 'g', not with the record mark ':'"},
        {"a NUL byte", std::string(":04\0", 4) + "0000000A2B8C013A\n", 1,
         "the byte 0x00 at column 4 is not a hexadecimal digit"},
        {"not hexadecimal", ":0200000005ZZD1\n" + HEX_END, 1,
         "'Z' at column 12 is not a hexadecimal digit"},
        {"a 0x prefix in a field", ":020x1000AABB\n" + HEX_END, 1,
         "'x' at column 5 is not a hexadecimal digit"},
        {"a sign in a field", ":02000000-1+FCC\n" + HEX_END, 1,
         "'-' at column 10 is not a hexadecimal digit"},
        {"white space inside the record", ":02000000 AABB99\n" + HEX_END, 1,
         "'A' at column 11 follows white space: only white space may follow the checksum"},
        {"text far past the checksum", FOUR_BYTES + ":00000001FF" + std::string(600, ' ') + "x\n",
         2, "'x' at column 612 follows white space: only white space may follow the checksum"},
        {"no checksum", ":020000000528\n" + HEX_END, 1,
         "the byte count says 2 data bytes, the line has 1"},
        {"a count larger than the data", ":FF000000AA55\n" + HEX_END, 1,
         "the byte count says 255 data bytes, the line has 1"},
        {"a count smaller than the data", ":01000000AABB9A\n" + HEX_END, 1,
         "the byte count says 1 data byte, the line has 2"},
        {"a record cut after its type", ":04000000\n" + HEX_END, 1,
         "the record is cut short: it has 8 hexadecimal digits after the ':', and the shortest "
         "record has 10"},
        {"an odd number of digits", std::string(":") + std::string(253, '0') + "\n" + HEX_END, 1,
         "the record has an odd number of hexadecimal digits (253): a digit is missing or one "
         "too many"},
        {"a wrong checksum", ":020000000528D2\n" + HEX_END, 1,
         "the checksum is D2 but the record's bytes need D1"},
        {"data changed after the checksum was made", FOUR_BYTES + ":020000000529D1\n" + HEX_END, 2,
         "the checksum is D1 but the record's bytes need D0"},
        {"a damaged end record", FOUR_BYTES + ":00000001FE\n", 2,
         "the checksum is FE but the record's bytes need FF"},
        {"an unknown record type", ":020000FF1122CC\n" + HEX_END, 1,
         "record type FF is not one of Intel HEX (00 to 05): the file is damaged or not a hex "
         "file"},
        {"an upper address record of 1 byte", ":01000004AA51\n" + HEX_END, 1,
         "an extended linear address record (type 04) holds 2 data bytes, this one 1"},
        // A Ctrl-Z ends the file where it stands, so the line it cuts is short.
        {"Ctrl-Z inside a line",
         ":040000000A2B8C01\x1A"
         "3A\n" +
             HEX_END,
         1, "the byte count says 4 data bytes, the line has 3"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write(c.file);
        const std::string expected = "Cannot decipher line " + std::to_string(c.line) +
                                     " of hexfile " + path + "\r\n" + c.reason + "\r\n";
        flush_parent_output();
        EXPECT_EXIT(
            {
                redirect_child_console();
                load_hex_file(path.c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), ::testing::Eq(expected));
    }
}

// A download cut short, a copy that stopped: whatever was read, the end record must be there.
TEST_F(HexReaderDeathTest, AFileWithoutItsEndRecordEndsTheRun)
{
    const std::vector<std::string> files_without_end = {
        "",
        FOUR_BYTES,
        ":040000000A2B8C013A",
        FOUR_BYTES + "\x1A" + HEX_END,
    };
    for (const std::string& file : files_without_end) {
        SCOPED_TRACE(::testing::PrintToString(file));
        const std::string path = files.write(file);
        flush_parent_output();
        EXPECT_EXIT(
            {
                redirect_child_console();
                load_hex_file(path.c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1),
            ::testing::Eq("Hexfile " + path +
                          " ends without its end record (:00000001FF): it may be cut short.\r\n"
                          "Make it again with the assembler, or copy it again.\r\n"));
    }
}

TEST_F(HexReaderDeathTest, AFileThatCannotBeOpenedEndsTheRun)
{
    const std::string path = ::testing::TempDir() + "no such dir/missing.hex";
    flush_parent_output();
    EXPECT_EXIT(
        {
            redirect_child_console();
            load_hex_file(path.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), ::testing::Eq("Cannot open file " + path + "\r\n"));
}

} // namespace
