// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/hex_reader.h"

#include "image/memory_image.h"
#include "os/console.h"
#include "os/process.h"
#include "os/text_file.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// A line is read in pieces of this size; a record has no length limit of its own.
constexpr std::size_t PIECE_LIMIT = 256;

// The bytes of the longest record: count, address (2), type, 255 data bytes, checksum.
constexpr std::size_t MAX_DATA_BYTES = 255;
constexpr std::size_t MAX_RECORD_BYTES = 5 + MAX_DATA_BYTES;
// The digits of the shortest record: count, address, type and checksum, no data.
constexpr std::size_t MIN_RECORD_DIGITS = 10;

constexpr unsigned RECORD_DATA = 0x00;
constexpr unsigned RECORD_END = 0x01;
constexpr unsigned RECORD_UPPER_ADDRESS = 0x04;
// 02 (segment address), 03 and 05 (start addresses) are well formed, and mean nothing to a
// chip whose memory sits below 64 KiB and that starts at its reset vector.
constexpr unsigned RECORD_LAST_KNOWN = 0x05;

// One record as read from its line: the digits after the ':' as bytes, and where the line
// stands. Characters past the digits may only be white space.
struct Record {
    std::uint8_t bytes[MAX_RECORD_BYTES];
    std::size_t digits = 0;    // hexadecimal digits after the ':', all of them counted
    std::size_t column = 0;    // of the last character read, counted from 1
    bool after_digits = false; // white space has ended the digits
    bool ended = false;        // the line end (or the file's end) has been reached
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A character of the line as the operator can find it in an editor.
const char* describe(char c)
{
    static char text[24];
    const auto code = static_cast<unsigned char>(c);
    if (c == ' ') {
        return "a space";
    }
    if (c == '\t') {
        return "a tab";
    }
    if (code > 0x20 && code < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        std::snprintf(text, sizeof text, "the byte 0x%02X", unsigned{code});
    }
    return text;
}

// The reader's message for a line that is not a record: the line named, then what is wrong
// with it.
[[noreturn]] void refuse_line(int line_number, const char* path, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

[[noreturn]] void refuse_line(int line_number, const char* path, const char* format, ...)
{
    char reason[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    console_print("Cannot decipher line %d of hexfile %s\r\n%s\r\n", line_number, path, reason);
    leave_process(1);
}

// A file that opened but cannot be read through is not an empty or a shorter image: burning
// what was read would erase the chip and leave it holding part of the program.
[[noreturn]] void refuse_unreadable_file(const TextFile& file, const char* path)
{
    console_print("Cannot read file %s: %s\r\n", path, text_file_cause(file));
    leave_process(1);
}

// Takes one character of the line into the record; refuses the line at the first character
// that has no place in a record.
void take_character(Record& record, char c, int line_number, const char* path)
{
    ++record.column;
    if (record.column == 1) {
        if (c != ':') {
            refuse_line(line_number, path, "it begins with %s, not with the record mark ':'",
                        describe(c));
        }
        return;
    }
    if (record.after_digits) {
        if (!is_blank(c)) {
            refuse_line(line_number, path,
                        "%s at column %zu follows white space: only white space may follow "
                        "the checksum",
                        describe(c), record.column);
        }
        return;
    }
    if (is_blank(c)) {
        record.after_digits = true;
        return;
    }
    const int digit = hex_digit(c);
    if (digit < 0) {
        refuse_line(line_number, path, "%s at column %zu is not a hexadecimal digit", describe(c),
                    record.column);
    }
    const std::size_t at = record.digits / 2;
    if (at < MAX_RECORD_BYTES) {
        record.bytes[at] =
            std::uint8_t(record.digits % 2 == 0 ? digit << 4 : record.bytes[at] | digit);
    }
    ++record.digits;
}

// Reads the next line into `record`, piece by piece, whatever its length. False when nothing
// was left to read.
bool read_record(TextFile& file, Record& record, int line_number, const char* path)
{
    record = Record{};
    char piece[PIECE_LIMIT + 1];
    bool any = false;
    while (!record.ended) {
        const std::size_t length = text_file_read_line(file, piece, PIECE_LIMIT);
        if (file.fault != TextFileFault::none) {
            refuse_unreadable_file(file, path);
        }
        if (length == 0) {
            break;
        }
        any = true;
        for (std::size_t i = 0; i < length && !record.ended; ++i) {
            if (piece[i] == '\n') {
                record.ended = true;
            } else {
                take_character(record, piece[i], line_number, path);
            }
        }
    }
    return any;
}

// The whole record is there: the digits make whole bytes, as many as the byte count says,
// the bytes sum to 0, and the type is one of a hex file's.
void check_record(const Record& record, int line_number, const char* path)
{
    if (record.column == 0) {
        refuse_line(line_number, path,
                    "the line is empty: no blank line may stand before the end record");
    }
    if (record.digits < MIN_RECORD_DIGITS) {
        refuse_line(line_number, path,
                    "the record is cut short: it has %zu hexadecimal digits after the ':', "
                    "and the shortest record has %zu",
                    record.digits, MIN_RECORD_DIGITS);
    }
    if (record.digits % 2 != 0) {
        refuse_line(line_number, path,
                    "the record has an odd number of hexadecimal digits (%zu): a digit is "
                    "missing or one too many",
                    record.digits);
    }
    const std::size_t count = record.bytes[0];
    const std::size_t on_line = (record.digits - MIN_RECORD_DIGITS) / 2;
    if (on_line != count) {
        refuse_line(line_number, path, "the byte count says %zu data byte%s, the line has %zu",
                    count, count == 1 ? "" : "s", on_line);
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < 4 + count; ++i) {
        sum += record.bytes[i];
    }
    const unsigned needed = (0x100u - (sum & 0xFFu)) & 0xFFu;
    const unsigned checksum = record.bytes[4 + count];
    if (checksum != needed) {
        refuse_line(line_number, path, "the checksum is %02X but the record's bytes need %02X",
                    checksum, needed);
    }
    const unsigned type = record.bytes[3];
    if (type > RECORD_LAST_KNOWN) {
        refuse_line(line_number, path,
                    "record type %02X is not one of Intel HEX (00 to 05): the file is damaged "
                    "or not a hex file",
                    type);
    }
    if (type == RECORD_UPPER_ADDRESS && count != 2) {
        refuse_line(line_number, path,
                    "an extended linear address record (type 04) holds 2 data bytes, this one "
                    "%zu",
                    count);
    }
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

    // The record is large; the reader's state lives for one call, and the process has one.
    static Record record;
    int line_number = 0;
    std::uint16_t upper_address = 0;
    bool ended = false;
    while (!ended) {
        if (!read_record(file, record, line_number + 1, path)) {
            // A download cut short, or a copy that stopped: what was read is not the program.
            console_print("Hexfile %s ends without its end record (:00000001FF): it may be cut "
                          "short.\r\nMake it again with the assembler, or copy it again.\r\n",
                          path);
            leave_process(1);
        }
        ++line_number;
        check_record(record, line_number, path);
        const std::size_t count = record.bytes[0];
        const std::uint32_t load_offset = std::uint32_t(record.bytes[1] << 8 | record.bytes[2]);
        const std::uint8_t* data = record.bytes + 4;
        switch (record.bytes[3]) {
        case RECORD_END:
            ended = true;
            break;
        case RECORD_UPPER_ADDRESS:
            upper_address = std::uint16_t(data[0] << 8 | data[1]);
            break;
        case RECORD_DATA:
            if (upper_address != 0) {
                break;
            }
            for (std::size_t i = 0; i < count; ++i) {
                // No 16-bit wrap: a record running past offset 0xFFFF does not come back to 0.
                store_image_byte(load_offset + std::uint32_t(i), data[i]);
            }
            break;
        default:
            break;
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

void refuse_image_without_config(const char* path)
{
    if (image_has_config_word()) {
        return;
    }
    console_print("Hexfile %s holds no configuration word (0x2007): the chip would be code- and "
                  "data-protected, with the LP oscillator.\r\nPut a __CONFIG line in the source "
                  "and assemble it again, or give the word with --config 0xNNNN.\r\n",
                  path);
    leave_process(1);
}

void refuse_words_wider_than_a_cell(const char* path)
{
    // `cell` names the word as "program word 0x010" or "user ID 1 (0x2001)" do.
    const auto refuse = [path](const char* cell, unsigned value) {
        console_print("Cannot burn hexfile %s: %s is 0x%04X, wider than the chip's 14-bit words "
                      "(at most 0x3FFF). The chip has not been touched.\r\n",
                      path, cell, value);
        leave_process(1);
    };
    char cell[40];
    for (std::size_t k = 0; k < OSCCAL_ADDRESS; ++k) {
        if (image_program_word_brought(k) && image_program_word(k) > CHIP_WORD_BITS) {
            std::snprintf(cell, sizeof cell, "program word 0x%03X", unsigned(k));
            refuse(cell, image_program_word(k));
        }
    }
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        if (image_userid_word(k) > CHIP_WORD_BITS) {
            std::snprintf(cell, sizeof cell, "user ID %u (0x%04X)", unsigned(k),
                          unsigned(USER_ID_ADDRESS + k));
            refuse(cell, image_userid_word(k));
        }
    }
}
