#include "image/hex_reader.h"

#include "image/memory_image.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text_file.h"

#include <cstdint>
#include <cstdio>

namespace {

// The longest piece of a line that one read takes; a longer line goes on as the next one.
constexpr std::size_t LINE_LIMIT = 254;

// Columns of a record (column 0 holds the ':' record mark).
constexpr std::size_t BYTE_COUNT_COLUMN = 1;
constexpr std::size_t LOAD_OFFSET_COLUMN = 3;
constexpr std::size_t RECORD_TYPE_COLUMN = 7;
constexpr std::size_t DATA_COLUMN = 9;

constexpr int RECORD_DATA = 0;
constexpr int RECORD_END = 1;
constexpr int RECORD_UPPER_ADDRESS = 4;

struct Line {
    char text[LINE_LIMIT + 1];
    std::size_t length;
};

// Fields of a record: hexadecimal, two or four columns wide.
constexpr const char* FIELD_2 = "%2x";
constexpr const char* FIELD_4 = "%4x";

// Reads the hexadecimal field that begins at `column` with scanf's %x rules and width:
// leading white space skipped, an optional sign, an optional 0x prefix, digits of either
// case. Only the line's own characters are looked at: a column at or past its end holds no
// field, and the line is terminated at its length, so a scan from inside it stops there.
// Gives false, leaving `value` alone, when nothing converts; the value is cut to 16 bits.
bool read_field(const Line& line, std::size_t column, const char* format, std::uint16_t& value)
{
    if (column >= line.length) {
        return false;
    }
    unsigned int converted = 0;
    if (std::sscanf(line.text + column, format, &converted) != 1) {
        return false;
    }
    value = static_cast<std::uint16_t>(converted);
    return true;
}

} // namespace

namespace {

// A file that opened but cannot be read through is not an empty or a shorter image: burning
// what was read would erase the chip and leave it holding part of the program.
[[noreturn]] void refuse_unreadable_file(const TextFile& file, const char* path)
{
    console_print("Cannot read file %s: %s\r\n", path, text_file_cause(file));
    leave_process(1);
}

} // namespace

void load_hex_file(const char* path)
{
    TextFile file;
    if (!text_file_open(file, path)) {
        if (file.fault == TextFileFault::cannot_open) {
            console_print("Cannot open file %s\r\n", path);
            leave_process(1);
        }
        refuse_unreadable_file(file, path);
    }

    Line line;
    int line_number = 0;
    // A field keeps its value from the last line on which it converted; before that it is 0.
    std::uint16_t byte_count = 0;
    std::uint16_t load_offset = 0;
    std::uint16_t record_type = 0;
    std::uint16_t upper_address = 0;
    std::uint16_t data_value = 0;

    for (;;) {
        line.length = text_file_read_line(file, line.text, LINE_LIMIT);
        if (line.length == 0) {
            if (file.fault != TextFileFault::none) {
                refuse_unreadable_file(file, path);
            }
            break;
        }
        ++line_number;
        if (line.text[0] != ':') {
            console_print("Cannot decipher line %d of hexfile %s\r\n", line_number, path);
            leave_process(1);
        }
        read_field(line, BYTE_COUNT_COLUMN, FIELD_2, byte_count);
        read_field(line, LOAD_OFFSET_COLUMN, FIELD_4, load_offset);
        read_field(line, RECORD_TYPE_COLUMN, FIELD_2, record_type);
        // A sign may come with a field; the type and the count are signed integers, so a
        // negative count brings no data.
        const int type = static_cast<std::int16_t>(record_type);
        if (type == RECORD_UPPER_ADDRESS) {
            read_field(line, DATA_COLUMN, FIELD_4, upper_address);
        }
        if (type == RECORD_END) {
            break;
        }
        if (type != RECORD_DATA || upper_address != 0) {
            continue;
        }
        const int count = static_cast<std::int16_t>(byte_count);
        for (int i = 0; i < count; ++i) {
            // No 16-bit wrap: a record running past offset 0xFFFF does not come back to 0.
            const std::uint32_t address = std::uint32_t{load_offset} + static_cast<unsigned>(i);
            if (!image_takes_address(address)) {
                continue;
            }
            // A byte whose columns hold no digits (past the data, past the line) repeats
            // the last data byte that converted.
            read_field(line, DATA_COLUMN + 2 * static_cast<std::size_t>(i), FIELD_2, data_value);
            store_image_byte(address, static_cast<std::uint8_t>(data_value & 0xFF));
        }
    }
    text_file_close(file);
}

void refuse_image_larger_than_chip(const char* path)
{
    bool refused = false;
    if (memory_image.program_count > 2 * CHIP_PROGRAM_WORDS) {
        console_print("Cannot burn hexfile %s: program memory runs to word %04X, past the "
                      "chip's last word %04X (%d words)\r\n",
                      path, (memory_image.program_count - 1u) / 2, CHIP_PROGRAM_WORDS - 1u,
                      int{CHIP_PROGRAM_WORDS});
        refused = true;
    }
    if (memory_image.eeprom_count > CHIP_EEPROM_BYTES) {
        console_print("Cannot burn hexfile %s: data EEPROM runs to byte %02X, past the "
                      "chip's last byte %02X (%d bytes)\r\n",
                      path, memory_image.eeprom_count - 1u, CHIP_EEPROM_BYTES - 1u,
                      int{CHIP_EEPROM_BYTES});
        refused = true;
    }
    if (refused) {
        leave_process(1);
    }
}

void refuse_words_wider_than_a_cell(const char* path)
{
    constexpr std::uint16_t CELL_BITS = 0x3FFF;
    for (std::size_t k = 0; k + 1 < CHIP_PROGRAM_WORDS; ++k) {
        if (image_program_word_brought(k) && image_program_word(k) > CELL_BITS) {
            console_print("Cannot burn hexfile %s: program word 0x%03X is 0x%04X, wider than the "
                          "chip's 14-bit words (at most 0x3FFF). The chip has not been "
                          "touched.\r\n",
                          path, unsigned(k), unsigned(image_program_word(k)));
            leave_process(1);
        }
    }
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        if (image_userid_word(k) > CELL_BITS) {
            console_print("Cannot burn hexfile %s: user ID %u (0x%04X) is 0x%04X, wider than the "
                          "chip's 14-bit words (at most 0x3FFF). The chip has not been "
                          "touched.\r\n",
                          path, unsigned(k), unsigned(0x2000 + k), unsigned(image_userid_word(k)));
            leave_process(1);
        }
    }
}
