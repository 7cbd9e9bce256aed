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
    AreaContents repeated_byte{255, {}};
    for (std::size_t p = 0; p < 255; ++p) {
        repeated_byte.stored[p] = 0xAA;
    }

    const std::vector<LoadCase> cases = {
        // Line ends, case, the end of the file.
        {"LF line ends", FOUR_BYTES + HEX_END, FOUR_BYTES_LOADED, {}, {}, {}},
        {"CRLF line ends", ":040000000A2B8C013A\r\n:00000001FF\r\n", FOUR_BYTES_LOADED, {}, {}, {}},
        {"lower-case digits", ":040000000a2b8c013a\n:00000001ff\n", FOUR_BYTES_LOADED, {}, {}, {}},
        {"empty file", "", {}, {}, {}, {}},
        {"no end record, final newline", FOUR_BYTES, FOUR_BYTES_LOADED, {}, {}, {}},
        {"no end record, no final newline", ":040000000A2B8C013A", FOUR_BYTES_LOADED, {}, {}, {}},
        {"no end record, last line cut after its data",
         ":040000000A2B8C01",
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        {"lines after the end record are never read",
         FOUR_BYTES + HEX_END + ":02000400AABB95\n\nnot a record\n",
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        {"Ctrl-Z ends the file",
         FOUR_BYTES + "\x1A\nnot a record\n",
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        {"Ctrl-Z inside a line",
         ":040000000A2B8C01\x1A"
         "3A\nnot a record\n",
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
         ":084000000120022003200420002E\n" + HEX_END,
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
         ":02200000AABB99\n:023FFE00AABB5D\n:02400800AABB51\n:02480000AABB51\n:02FFFE00AABB9B\n",
         {},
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
        {"types 02, 03, 05 and FF have no effect",
         ":020000021000EC\n:0400000300003800C1\n:0400000500000000F7\n:020000FF1122CC\n" + HEX_END,
         {},
         {},
         {},
         {}},

        // Columns past the data and past the line.
        {"the checksum is taken as one more byte",
         ":030000001122CB\n" + HEX_END,
         {3, {{0, 0x11}, {1, 0x22}, {2, 0xCB}}},
         {},
         {},
         {}},
        {"bytes past the line repeat the last byte converted",
         ":04000000AABB\n" + HEX_END,
         {4, {{0, 0xAA}, {1, 0xBB}, {2, 0xBB}, {3, 0xBB}}},
         {},
         {},
         {}},
        {"bytes past a short line do not come from the longer line before it",
         data_record(0x0020, 8) + ":04000000AABB\n" + HEX_END,
         {0x28,
          {{0, 0xAA},
           {1, 0xBB},
           {2, 0xBB},
           {3, 0xBB},
           {0x20, 1},
           {0x21, 2},
           {0x22, 3},
           {0x23, 4},
           {0x24, 5},
           {0x25, 6},
           {0x26, 7},
           {0x27, 8}}},
         {},
         {},
         {}},
        {"EEPROM high bytes are not taken as the value to repeat",
         ":044200001234\n" + HEX_END,
         {},
         {},
         {},
         {2, {{0, 0x12}, {1, 0x12}}}},
        {"a count of FF on a short line", ":FF000000AA\n" + HEX_END, repeated_byte, {}, {}, {}},
        {"a 253-character line loads",
         data_record(0x0000, 121) + HEX_END,
         counting_bytes(121),
         {},
         {},
         {}},

        // Fields that do not convert keep the value of the last line on which they did, and
        // start at 0.
        {"load offset kept",
         ":02000400AABB95\n:02ZZZZ00CCDD\n",
         {6, {{4, 0xCC}, {5, 0xDD}}},
         {},
         {},
         {}},
        {"byte count kept",
         ":02000000AABB\n:ZZ000800CCDDEE\n",
         {10, {{0, 0xAA}, {1, 0xBB}, {8, 0xCC}, {9, 0xDD}}},
         {},
         {},
         {}},
        {"record type kept",
         ":02000000AABB\n:02000AZZCCDD\n",
         {12, {{0, 0xAA}, {1, 0xBB}, {10, 0xCC}, {11, 0xDD}}},
         {},
         {},
         {}},
        {"data byte repeats the last converted",
         ":02000000AAGG\n",
         {2, {{0, 0xAA}, {1, 0xAA}}},
         {},
         {},
         {}},
        {"byte count without a value", ":ZZ000000AABB\n", {}, {}, {}, {}},
        {"load offset without a value", ":02ZZZZ00AABB\n", {2, {{0, 0xAA}, {1, 0xBB}}}, {}, {}, {}},
        {"data byte without a value", ":02000000ZZBB\n", {2, {{0, 0x00}, {1, 0xBB}}}, {}, {}, {}},

        // The hexadecimal field: white space skipped, signs, a 0x prefix inside the width.
        {"white space before a field shifts it",
         ":02000000 AABB\n",
         {2, {{0, 0xAA}, {1, 0xAB}}},
         {},
         {},
         {}},
        {"signed data bytes", ":02000000-1+F\n", {2, {{0, 0xFF}, {1, 0x0F}}}, {}, {}, {}},
        {"0x fills a data field and reads 0",
         ":020000000x12\n",
         {2, {{0, 0x00}, {1, 0x12}}},
         {},
         {},
         {}},
        {"0x prefix in the load offset",
         ":020x1000AABB\n",
         {0x12, {{16, 0xAA}, {17, 0xBB}}},
         {},
         {},
         {}},
        {"a negative byte count brings no data", ":-1000000AABB\n", {}, {}, {}, {}},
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
    int line; // the line named in the message
};

TEST_F(HexReaderDeathTest, LinesThatAreNotRecordsEndTheRun)
{
    const std::vector<FailureCase> cases = {
        {"blank line before the end record", FOUR_BYTES + "\n" + HEX_END, 2},
        {"blank CRLF line", ":040000000A2B8C013A\r\n\r\n:00000001FF\r\n", 2},
        {"line beginning with white space", " " + HEX_END, 1},
        {"line beginning with text", FOUR_BYTES + FOUR_BYTES + "garbage\n", 3},
        // The rest of a line cut after 254 characters is read as the next line.
        {"a 255-character line", FOUR_BYTES + data_record(0x0000, 122) + HEX_END, 3},
        {"a 254-character line leaves its newline",
         std::string(":") + std::string(253, '0') + "\n" + HEX_END, 2},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write(c.file);
        const std::string expected =
            "Cannot decipher line " + std::to_string(c.line) + " of hexfile " + path + "\r\n";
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
