// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "support/chip_memory.h"
#include "support/image_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// The bytes 1, 2, 3 ... from position 0, as data_record brings them (byte 255 is 0).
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

// Loads `path` in a death-test child, which must end with status 1 and print `expected`.
void expect_load_refused(const std::string& path, const std::string& expected,
                         const std::function<void()>& in_child = {})
{
    flush_parent_output();
    EXPECT_EXIT(
        {
            redirect_child_console();
            if (in_child) {
                in_child();
            }
            load_hex_file(path.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(expected));
}

class HexReaderTest : public ::testing::Test {
protected:
    void SetUp() override { reset_image(); }

    // `file` must be refused with "Hexfile PATH <what>." and `why` on the next line.
    void expect_file_refused(const std::string& file, const std::string& what,
                             const std::string& why)
    {
        const std::string path = files.write(file);
        expect_load_refused(path, "Hexfile " + path + " " + what + ".\r\n" + why + "\r\n");
    }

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
        {"white space after the end record, and a Ctrl-Z that ends the file",
         FOUR_BYTES + HEX_END + "\n \t\n\r\n\x0B\x0C\n\x1A:02000400AABB95\nnot a record\n",
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        // A C compiler's own lines after the end record, and any other text that is no record:
        // passed over unread, a ':' inside a line too, however long the line.
        {"a compiler's comments and other text after the end record",
         FOUR_BYTES + HEX_END + ";PIC12F629\r\n;CRC=7F1F  CREATED=\"28-Aug-22 00:01\"\r\n\n" +
             "not a record: :00000001FF\n" + std::string(1, '\0') + "\n" + std::string(600, 'x') +
             ":02000000AABB99\n\x1A",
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
        {"the same value twice is one value",
         FOUR_BYTES + ":020002008C016F\n" + HEX_END,
         FOUR_BYTES_LOADED,
         {},
         {},
         {}},
        {"an EEPROM word's high byte is passed over, also when it comes twice",
         ":044200001200340074\n:0242000012FFAB\n" + HEX_END,
         {},
         {},
         {},
         {2, {{0, 0x12}, {1, 0x34}}}},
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
        // The last word's high byte comes in a record of its own.
        {"the longest record, 255 data bytes on one line",
         data_record(0x0000, 255) + hex_record(0x00FF, {0}) + HEX_END,
         counting_bytes(256),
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
        {"types 03 and 05 have no effect",
         ":0400000300003800C1\n:0400000500000000F7\n" + HEX_END,
         {},
         {},
         {},
         {}},
        // A segment address counts in 16 bytes: 0x0420 puts offset 0 at 0x4200, the EEPROM.
        {"a segment address moves the records after it",
         ":02400E00E4319B\n:020000020420D8\n:04000000AA00BB0097\n" + HEX_END,
         {},
         {},
         {2, {{0, 0xE4}, {1, 0x31}}},
         {2, {{0, 0xAA}, {1, 0xBB}}}},
        {"the latest of a segment and an upper address is in force",
         std::string(":020000040001F9\n:020000020400F8\n:02000E00C431FB\n:020000040000FA\n") +
             ":020002001122C9\n:020000021000EC\n:02000000334487\n" + HEX_END,
         {4, {{2, 0x11}, {3, 0x22}}},
         {},
         {2, {{0, 0xC4}, {1, 0x31}}},
         {}},
        // Segment 0x0FFF starts at 0xFFF0; an upper address of 0xFFFF at 0xFFFF0000, where a
        // record at offset 0xFFFF runs past 32 bits: neither comes back to program memory.
        {"a segment's record past 0xFFFF does not wrap to 0",
         ":020000020FFFEE\n:02001000112BB2\n" + HEX_END,
         {},
         {},
         {},
         {}},
        {"a record past 32 bits does not wrap to 0",
         ":02000004FFFFFC\n:04FFFF001122334454\n" + HEX_END,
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
        {"line beginning with white space", FOUR_BYTES + " " + HEX_END, 2,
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
        // Each type's shape: its byte count, and the address field 0000 but for data.
        {"an upper address record of 1 byte", ":01000004AA51\n" + HEX_END, 1,
         "an extended linear address record (type 04) holds 2 data bytes, this one 1"},
        {"an upper address record with an address", ":020010040000EA\n" + HEX_END, 1,
         "an extended linear address record (type 04) has the address field 0000, this one "
         "0010"},
        {"a segment address record of 4 bytes", ":0400000204200000D6\n" + HEX_END, 1,
         "an extended segment address record (type 02) holds 2 data bytes, this one 4"},
        {"a segment address record with an address", ":020001020420D7\n" + HEX_END, 1,
         "an extended segment address record (type 02) has the address field 0000, this one "
         "0001"},
        {"a start segment address record of 2 bytes", ":020000030000FB\n" + HEX_END, 1,
         "a start segment address record (type 03) holds 4 data bytes, this one 2"},
        {"a start linear address record of no bytes", ":00000005FB\n" + HEX_END, 1,
         "a start linear address record (type 05) holds 4 data bytes, this one 0"},
        {"a start linear address record with an address", ":0401000500000000F6\n" + HEX_END, 1,
         "a start linear address record (type 05) has the address field 0000, this one 0100"},
        {"an end record with data", FOUR_BYTES + ":0100000100FE\n", 2,
         "an end record (type 01) holds no data bytes, this one 1"},
        {"an end record with an address", FOUR_BYTES + ":00000101FE\n", 2,
         "an end record (type 01) has the address field 0000, this one 0001"},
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
        expect_load_refused(path, "Cannot decipher line " + std::to_string(c.line) +
                                      " of hexfile " + path + "\r\n" + c.reason + "\r\n");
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
        expect_file_refused(file, "ends without its end record (:00000001FF): it may be cut short",
                            "Make it again with the assembler, or copy it again.");
    }
}

// The reason, and where to look: the hex files of the folder named, or that there is none.
TEST_F(HexReaderDeathTest, AFileThatCannotBeOpenedIsNamedWithTheReasonAndTheFolder)
{
    TempDir dir;
    for (const char* name :
         {"b.hex", "a.HEX", "c.hex", "notes.txt", "d.hex", "e.hex", "f.hex", "z.hex"}) {
        dir.write(name, "");
    }
    ASSERT_EQ(mkdir(dir.file("g.hex").c_str(), 0700), 0); // a folder, not a file
    ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("two").c_str(), 0700), 0);
    dir.write("two/x.hex", "");
    dir.write("two/y.hex", "");
    const std::string missing = "No such file or directory; ";
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("two/z.hex"),
         missing + "the files in " + dir.file("two") + " ending in .hex: x.hex, y.hex"},
        {dir.file("h.hex"), missing + "the files in " + dir.path() +
                                " ending in .hex: a.HEX, b.hex, c.hex, d.hex, e.hex and 2 more"},
        {dir.file("empty/a.hex"), missing + "no file in " + dir.file("empty") + " ends in .hex"},
        {dir.file("no such dir/missing.hex"),
         missing + "there is no folder " + dir.file("no such dir")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        expect_load_refused(c.path, "Cannot open file " + c.path + "\r\n" + c.reason + "\r\n");
    }
    // A bare name is looked for in the current folder, which the message calls "here".
    std::remove(dir.file("f.hex").c_str());
    std::remove(dir.file("z.hex").c_str());
    expect_load_refused("f.hex",
                        "Cannot open file f.hex\r\n" + missing +
                            "the files here ending in .hex: a.HEX, b.hex, c.hex, d.hex, e.hex\r\n",
                        [&dir] {
                            if (chdir(dir.path().c_str()) != 0) {
                                std::_Exit(2);
                            }
                        });
    // A file that this user may not read. Run as root, the child becomes nobody, to whom
    // the test's folder is closed.
    const std::string closed = dir.write("closed.hex", HEX_END);
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    expect_load_refused(closed,
                        "Cannot open file " + closed +
                            "\r\nPermission denied: this user may not read the file, or may "
                            "not enter its folder\r\n",
                        as_user(65534));
}

// A record after the end record, white space before it or not: the rest of the file would not
// be burned.
TEST_F(HexReaderDeathTest, ARecordAfterTheEndRecordIsRefused)
{
    const struct {
        std::string file;
        int end_line, line;
    } cases[] = {
        {FOUR_BYTES + HEX_END + ":02000000AABB99\n" + HEX_END, 2, 3},
        {FOUR_BYTES + HEX_END + "\n; comment\n\t :02000000AABB99\n", 2, 5},
        {HEX_END + std::string(600, ' ') + ":00000001FF", 1, 2},
        {HEX_END + HEX_END, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        expect_file_refused(c.file,
                            "goes on after its end record (line " + std::to_string(c.end_line) +
                                "): line " + std::to_string(c.line) + " is another record",
                            "This looks like two hex files joined into one: make one file that "
                            "holds it all, with the assembler.");
    }
}

// Two values for one cell: the file does not say which one it means. The first cell that
// comes twice is named, with both lines and the byte's address in the file.
TEST_F(HexReaderDeathTest, ACellGivenTwoValuesIsRefused)
{
    const struct {
        std::string file;
        std::string what; // the message's first line, after "Hexfile PATH gives "
    } cases[] = {
        {FOUR_BYTES + ":02000000AABB99\n", "program word 0x000 two values: its low byte, at "
                                           "0x0000 in the file, is 0A on line 1 and AA on line 2"},
        // A later record that overlaps only one byte of an earlier one.
        {hex_words(0x10, {0x2805, 0x3001}) + hex_record(0x23, {0x00, 0x05, 0x28}),
         "program word 0x011 two values: its high byte, at 0x0023 in the file, is 30 on line 1 "
         "and 00 on line 2"},
        {hex_words(0x2001, {0x0001}) + hex_words(0x2001, {0x0101}),
         "user ID 1 (0x2001) two values: its high byte, at 0x4003 in the file, is 00 on line 1 "
         "and 01 on line 2"},
        {hex_words(0x2007, {0x0000}) + hex_words(0x2007, {0x3FFF}),
         "the configuration word (0x2007) two values: its low byte, at 0x400E in the file, is 00 "
         "on line 1 and FF on line 2"},
        {hex_eeprom(0, {1, 2, 3, 4}) + hex_eeprom(3, {5}),
         "EEPROM byte 0x03 two values: at 0x4206 in the file it is 04 on line 1 and 05 on line 2"},
        // The same address reached through a segment address.
        {hex_eeprom(3, {4}) + ":020000020420D8\n:0100060007F2\n",
         "EEPROM byte 0x03 two values: at 0x4206 in the file it is 04 on line 1 and 07 on line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_file_refused(c.file + HEX_END, "gives " + c.what,
                            "Two parts of the source overlap (see its ORG lines), or two "
                            "files were joined into one.");
    }
}

// A word that the file brings by one byte only would be burned with a byte that it does not
// give. An EEPROM cell has no high byte, and is never half. (Half the configuration word is
// refused by the configuration check, which --config passes: see the intake's tests.)
TEST_F(HexReaderDeathTest, AWordBroughtByOneByteIsRefused)
{
    const struct {
        std::string file;
        std::string what; // after "Hexfile PATH brings half of "
    } cases[] = {
        // The file: three single bytes at 0x0001, 0x0003 and 0x0005.
        {hex_record(1, {0x28}) + hex_record(3, {0x28}) + hex_record(5, {0x28}),
         "program word 0x000: its high byte (at 0x0001, line 1), not its low byte (0x0000)"},
        {hex_words(0, {0x2805}) + hex_record(0x7FE, {0x40}),
         "program word 0x3FF: its low byte (at 0x07FE, line 2), not its high byte (0x07FF)"},
        {hex_record(0, {1, 0x30, 2, 0x30, 3}),
         "program word 0x002: its low byte (at 0x0004, line 1), not its high byte (0x0005)"},
        {hex_record(0x4006, {0x12}),
         "user ID 3 (0x2003): its low byte (at 0x4006, line 1), not its high byte (0x4007)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_file_refused(c.file + HEX_END, "brings half of " + c.what,
                            "The chip's words are written whole: the file is damaged, or was "
                            "made for another chip.");
    }
}

// A first line that does not begin with ':' is no hex file at all; for assembler source the
// message gives the command that makes one.
TEST_F(HexReaderDeathTest, AFileThatIsNotIntelHexSaysWhatIsNeeded)
{
    TempDir dir;
    const std::string needed =
        "This is not an Intel HEX file: a .hex file from the assembler is needed.\r\n";
    const struct {
        std::string name, content, first; // `first`: the first character described
        std::string command;              // the last line, or ""
    } cases[] = {
        {"blink.asm", "; blink.asm\n\tlist p=12f629\n", "';'",
         "Make one with gpasm DIR/blink.asm (gputils' assembler; it writes DIR/blink.hex).\r\n"},
        // A name ending in .asm is source, whatever it begins with.
        {"Main.ASM", "LIST P=12F675\n", "'L'",
         "Make one with gpasm DIR/Main.ASM (gputils' assembler; it writes DIR/Main.hex).\r\n"},
        {"blink source.txt", "\tlist p=12f629\n", "a tab",
         "Make one with gpasm 'DIR/blink source.txt' (gputils' assembler; it writes "
         "'DIR/blink source.hex').\r\n"},
        {"prog", "#include <p12f629.inc>\n", "'#'",
         "Make one with gpasm DIR/prog (gputils' assembler; it writes DIR/prog.hex).\r\n"},
        // Source under a .hex name: assembling it would write over it.
        {"renamed.hex", "; blink.asm\n", "';'", ""},
        {"blink.cod",
         std::string("\x7F"
                     "ELF\x02\x01",
                     6),
         "the byte 0x7F", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.content);
        expect_load_refused(path, "Cannot decipher line 1 of hexfile " + path +
                                      "\r\nit begins with " + c.first +
                                      ", not with the record mark ':'\r\n" + needed +
                                      replace_all(c.command, "DIR", dir.path()));
    }
}

} // namespace
