// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/hex_reader.h"

#include "image/memory_image.h"
#include "os/console.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/text_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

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
constexpr unsigned RECORD_SEGMENT_ADDRESS = 0x02;
constexpr unsigned RECORD_UPPER_ADDRESS = 0x04;
// 03 and 05 (start addresses) are well formed, and mean nothing to a chip that starts at its
// reset vector.
constexpr unsigned RECORD_LAST_KNOWN = 0x05;

// What each record type holds: its name for the messages, and its byte count (-1: any).
struct RecordShape {
    const char* name;
    int data_bytes;
};
constexpr RecordShape RECORD_SHAPES[RECORD_LAST_KNOWN + 1] = {
    {"a data record", -1},
    {"an end record", 0},
    {"an extended segment address record", 2},
    {"a start segment address record", 4},
    {"an extended linear address record", 2},
    {"a start linear address record", 4},
};

// Where each byte of this file that has a place in the image came from: its line (0 for a
// byte the file has not brought) and its value. Every address with a place lies below
// HEX_EEPROM_END. It lives for one load, and the process has one.
struct Origin {
    int line;
    std::uint8_t value;
};
Origin origins[HEX_EEPROM_END];

// One record as read from its line: the digits after the ':' as bytes, and where the line
// stands. Characters past the digits may only be white space.
struct Record {
    std::uint8_t bytes[MAX_RECORD_BYTES];
    std::size_t digits = 0;    // hexadecimal digits after the ':', all of them counted
    std::size_t column = 0;    // of the last character read, counted from 1
    bool after_digits = false; // white space has ended the digits
    bool ended = false;        // the line end (or the file's end) has been reached
};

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
void print_line_refusal(int line_number, const char* path, const char* reason)
{
    console_print("Cannot decipher line %d of hexfile %s\r\n%s\r\n", line_number,
                  printable(path).c_str(), reason);
}

[[noreturn]] void refuse_line(int line_number, const char* path, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

[[noreturn]] void refuse_line(int line_number, const char* path, const char* format, ...)
{
    char reason[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    print_line_refusal(line_number, path, reason);
    leave_process(1);
}

// A file that opened but cannot be read through is not an empty or a shorter image: burning
// what was read would erase the chip and leave it holding part of the program.
[[noreturn]] void refuse_unreadable_file(const TextFile& file, const char* path)
{
    console_print("Cannot read file %s: %s\r\n", printable(path).c_str(), text_file_cause(file));
    leave_process(1);
}

// A folder as the messages name it: "here" for the current one, else "in FOLDER".
std::string folder_phrase(const std::string& folder)
{
    return folder == "." ? std::string("here") : "in " + folder;
}

// Why the file could not be opened, and where the operator may look: for a name that is not
// there, the hex files that its folder holds (a handful), or that the folder is missing.
std::string why_not_opened(int error, const char* path)
{
    std::string why = std::strerror(error);
    if (error == EACCES) {
        return why + ": this user may not read the file, or may not enter its folder";
    }
    if (error != ENOENT) {
        return why;
    }
    const std::string folder = split_path(path).folder;
    std::vector<std::string> names;
    int listing_error = 0;
    if (!files_in_folder_ending_in(folder.c_str(), ".hex", names, listing_error)) {
        if (listing_error == ENOENT || listing_error == ENOTDIR) {
            return why + "; there is no folder " + folder;
        }
        return why;
    }
    if (names.empty()) {
        return why + "; no file " + folder_phrase(folder) + " ends in .hex";
    }
    why += "; the files " + folder_phrase(folder) + " ending in .hex: ";
    // A handful of names: past six, five and how many more.
    const std::size_t shown = names.size() <= 6 ? names.size() : 5;
    for (std::size_t i = 0; i < shown; ++i) {
        why += (i == 0 ? "" : ", ") + names[i];
    }
    if (shown < names.size()) {
        why += " and " + std::to_string(names.size() - shown) + " more";
    }
    return why;
}

[[noreturn]] void refuse_unopened_file(const TextFile& file, const char* path)
{
    console_print("Cannot open file %s\r\n%s\r\n", printable(path).c_str(),
                  printable(why_not_opened(file.error, path)).c_str());
    leave_process(1);
}

bool ends_in(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() > length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// A first line that does not begin with the record mark: the operator gave something other
// than a hex file, most often the assembler source itself. Source (a name ending in .asm, or
// one not ending in .hex whose first line begins as source lines do: a comment, a directive
// or an indented instruction) gets the command that assembles it; gpasm writes the hex file
// beside the source, its name's extension replaced by .hex.
[[noreturn]] void refuse_first_line(const char* path, char first)
{
    char reason[80];
    std::snprintf(reason, sizeof reason, "it begins with %s, not with the record mark ':'",
                  describe(first));
    print_line_refusal(1, path, reason);
    console_print("This is not an Intel HEX file: a .hex file from the assembler is needed.\r\n");
    const std::string source = path;
    const bool looks_like_source = first == ';' || first == '#' || is_blank(first);
    if (ends_in(source, ".asm") || (looks_like_source && !ends_in(source, ".hex"))) {
        const std::size_t name_start = source.rfind('/') + 1; // 0 when there is no folder
        const std::size_t dot = source.rfind('.');
        const std::string stem =
            dot != std::string::npos && dot > name_start ? source.substr(0, dot) : source;
        console_print("Make one with gpasm %s (gputils' assembler; it writes %s).\r\n",
                      shell_word(source).c_str(), shell_word(stem + ".hex").c_str());
    }
    leave_process(1);
}

// Takes one character of the line into the record; refuses the line at the first character
// that has no place in a record.
void take_character(Record& record, char c, int line_number, const char* path)
{
    ++record.column;
    if (record.column == 1) {
        if (c != ':' && line_number == 1) {
            refuse_first_line(path, c);
        }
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
// the bytes sum to 0, the type is one of a hex file's, and the record has that type's shape.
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
    const RecordShape& shape = RECORD_SHAPES[type];
    if (shape.data_bytes == 0 && count != 0) {
        refuse_line(line_number, path, "%s (type %02X) holds no data bytes, this one %zu",
                    shape.name, type, count);
    }
    if (shape.data_bytes > 0 && count != std::size_t(shape.data_bytes)) {
        refuse_line(line_number, path, "%s (type %02X) holds %d data bytes, this one %zu",
                    shape.name, type, shape.data_bytes, count);
    }
    const unsigned address_field = unsigned(record.bytes[1] << 8 | record.bytes[2]);
    if (type != RECORD_DATA && address_field != 0) {
        refuse_line(line_number, path, "%s (type %02X) has the address field 0000, this one %04X",
                    shape.name, type, address_field);
    }
}

// The chip's cell as the messages name it.
const char* cell_name(const ImageCell& cell)
{
    static char text[40];
    switch (cell.area) {
    case CellArea::program:
        std::snprintf(text, sizeof text, "program word 0x%03X", unsigned(cell.index));
        break;
    case CellArea::user_id:
        std::snprintf(text, sizeof text, "user ID %u (0x%04X)", unsigned(cell.index),
                      unsigned(USER_ID_ADDRESS + cell.index));
        break;
    case CellArea::configuration:
        std::snprintf(text, sizeof text, "the configuration word (0x%04X)",
                      unsigned(CONFIG_ADDRESS));
        break;
    case CellArea::eeprom:
        std::snprintf(text, sizeof text, "EEPROM byte 0x%02X", unsigned(cell.index));
        break;
    case CellArea::none:
        text[0] = '\0';
        break;
    }
    return text;
}

// Two records give one cell two values: which one the file means, nothing says. Overlapping
// parts of a source (an ORG that runs into code placed before) give this, and so do two
// files joined into one.
[[noreturn]] void refuse_two_values(const char* path, std::uint32_t address, const Origin& first,
                                    int line_number, std::uint8_t value)
{
    const ImageCell cell = image_cell(address);
    char where[64];
    if (cell.area == CellArea::eeprom) {
        std::snprintf(where, sizeof where, "at 0x%04X in the file it", unsigned(address));
    } else {
        std::snprintf(where, sizeof where, "its %s byte, at 0x%04X in the file,",
                      cell.high_byte ? "high" : "low", unsigned(address));
    }
    console_print("Hexfile %s gives %s two values: %s is %02X on line %d and %02X on line %d.\r\n"
                  "Two parts of the source overlap (see its ORG lines), or two files were "
                  "joined into one.\r\n",
                  printable(path).c_str(), cell_name(cell), where, unsigned(first.value),
                  first.line, unsigned(value), line_number);
    leave_process(1);
}

// Stores one data byte of the record on `line_number` at its byte address, which a segment
// or upper address may have carried past 32 bits: such a byte, like every byte that has no
// place in the image, is passed over.
void take_data_byte(std::uint64_t address, std::uint8_t value, int line_number, const char* path)
{
    if (address >= HEX_EEPROM_END || image_cell(std::uint32_t(address)).area == CellArea::none) {
        return;
    }
    Origin& origin = origins[address];
    if (origin.line != 0 && origin.value != value) {
        refuse_two_values(path, std::uint32_t(address), origin, line_number, value);
    }
    origin = {line_number, value};
    store_image_byte(std::uint32_t(address), value);
}

// A word of the chip is written whole: one that the file brings by one of its bytes only
// would be burned with a byte that the file does not give. Checked for every program word,
// user-ID word and the configuration word, from `first` (a hex byte address) over `bytes`
// bytes; an EEPROM cell has no high byte, and is not among them.
void refuse_half_words(const char* path, std::uint32_t first, std::uint32_t bytes,
                       const char* ways_on = "")
{
    for (std::uint32_t low = first; low < first + bytes; low += 2) {
        const Origin& low_origin = origins[low];
        const Origin& high_origin = origins[low + 1];
        if ((low_origin.line != 0) == (high_origin.line != 0)) {
            continue;
        }
        const bool has_low = low_origin.line != 0;
        console_print("Hexfile %s brings half of %s: its %s byte (at 0x%04X, line %d), not its "
                      "%s byte (0x%04X).\r\n"
                      "The chip's words are written whole: the file is damaged, or was made for "
                      "another chip.\r\n%s",
                      printable(path).c_str(), cell_name(image_cell(low)), has_low ? "low" : "high",
                      unsigned(has_low ? low : low + 1),
                      has_low ? low_origin.line : high_origin.line, has_low ? "high" : "low",
                      unsigned(has_low ? low + 1 : low), ways_on);
        leave_process(1);
    }
}

// The two ways to a configuration word when the file does not bring it whole.
constexpr const char* CONFIG_WAYS_ON =
    "Put a __CONFIG line in the source and assemble it again, "
    "or give the word with --config: 0xNNNN, or the __CONFIG line's "
    "names joined by &.\r\n";

// After the end record a compiler may add lines of its own (the chip's name, a CRC, the date,
// as ';' comments), and text editors a Ctrl-Z or blank lines: none of it is a record, and it
// is passed over unread. A line that begins with the record mark, white space before it or
// not, is another record that would not be burned: a second hex file appended to the first
// (cat a.hex b.hex) looks just like that.
void refuse_a_record_after_the_end(TextFile& file, int end_line, const char* path)
{
    char piece[PIECE_LIMIT + 1];
    int line_number = end_line + 1;
    bool line_start = true; // nothing but white space read of this line yet
    for (;;) {
        const std::size_t length = text_file_read_line(file, piece, PIECE_LIMIT);
        if (file.fault != TextFileFault::none) {
            refuse_unreadable_file(file, path);
        }
        if (length == 0) {
            return;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (piece[i] == '\n') {
                ++line_number;
                line_start = true;
            } else if (line_start && piece[i] == ':') {
                console_print("Hexfile %s goes on after its end record (line %d): line %d is "
                              "another record.\r\n"
                              "This looks like two hex files joined into one: make one file "
                              "that holds it all, with the assembler.\r\n",
                              printable(path).c_str(), end_line, line_number);
                leave_process(1);
            } else if (!is_blank(piece[i])) {
                line_start = false;
            }
        }
    }
}

} // namespace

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

void load_hex_file(const char* path)
{
    TextFile file;
    if (!text_file_open(file, path)) {
        if (file.fault == TextFileFault::cannot_open) {
            refuse_unopened_file(file, path);
        }
        refuse_unreadable_file(file, path);
    }

    // The record is large; the reader's state lives for one call, and the process has one.
    static Record record;
    std::memset(origins, 0, sizeof origins);
    int line_number = 0;
    // The base of the data records: the latest extended segment address (times 16) or
    // extended linear address (times 65536).
    std::uint64_t base = 0;
    bool ended = false;
    while (!ended) {
        if (!read_record(file, record, line_number + 1, path)) {
            // A download cut short, or a copy that stopped: what was read is not the program.
            console_print("Hexfile %s ends without its end record (:00000001FF): it may be cut "
                          "short.\r\nMake it again with the assembler, or copy it again.\r\n",
                          printable(path).c_str());
            leave_process(1);
        }
        ++line_number;
        check_record(record, line_number, path);
        const std::size_t count = record.bytes[0];
        const std::uint64_t load_offset = std::uint64_t(record.bytes[1] << 8 | record.bytes[2]);
        const std::uint8_t* data = record.bytes + 4;
        switch (record.bytes[3]) {
        case RECORD_END:
            ended = true;
            break;
        case RECORD_SEGMENT_ADDRESS:
            base = std::uint64_t(data[0] << 8 | data[1]) << 4;
            break;
        case RECORD_UPPER_ADDRESS:
            base = std::uint64_t(data[0] << 8 | data[1]) << 16;
            break;
        case RECORD_DATA:
            for (std::size_t i = 0; i < count; ++i) {
                // No 16-bit wrap: a record running past offset 0xFFFF does not come back to 0.
                take_data_byte(base + load_offset + i, data[i], line_number, path);
            }
            break;
        default:
            break;
        }
    }
    refuse_a_record_after_the_end(file, line_number, path);
    text_file_close(file);
    refuse_half_words(path, 0, HEX_PROGRAM_END);
    refuse_half_words(path, HEX_USERID_START, HEX_USERID_END - HEX_USERID_START);
    // Half the configuration word is refused with its missing whole (refuse_image_without_config):
    // --config replaces the word, both its bytes.
}

void refuse_image_larger_than_chip(const char* path)
{
    bool refused = false;
    if (memory_image.program_count > 2 * CHIP_PROGRAM_WORDS) {
        console_print("Cannot burn hexfile %s: program memory runs to word %04X, past the "
                      "chip's last word %04X (%d words)\r\n",
                      printable(path).c_str(), (memory_image.program_count - 1u) / 2,
                      CHIP_PROGRAM_WORDS - 1u, int{CHIP_PROGRAM_WORDS});
        refused = true;
    }
    if (memory_image.eeprom_count > CHIP_EEPROM_BYTES) {
        console_print("Cannot burn hexfile %s: data EEPROM runs to byte %02X, past the "
                      "chip's last byte %02X (%d bytes)\r\n",
                      printable(path).c_str(), memory_image.eeprom_count - 1u,
                      CHIP_EEPROM_BYTES - 1u, int{CHIP_EEPROM_BYTES});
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
    refuse_half_words(path, HEX_CONFIG_START, HEX_CONFIG_END - HEX_CONFIG_START, CONFIG_WAYS_ON);
    console_print("Hexfile %s holds no configuration word (0x2007): the chip would be code- and "
                  "data-protected, with the LP oscillator.\r\n%s",
                  printable(path).c_str(), CONFIG_WAYS_ON);
    leave_process(1);
}

void refuse_words_wider_than_a_cell(const char* path)
{
    const auto refuse = [path](const ImageCell& cell, unsigned value) {
        console_print("Cannot burn hexfile %s: %s is 0x%04X, wider than the chip's 14-bit words "
                      "(at most 0x3FFF). The chip has not been touched.\r\n",
                      printable(path).c_str(), cell_name(cell), value);
        leave_process(1);
    };
    for (std::size_t k = 0; k < OSCCAL_ADDRESS; ++k) {
        if (image_program_word_brought(k) && image_program_word(k) > CHIP_WORD_BITS) {
            refuse({CellArea::program, k}, image_program_word(k));
        }
    }
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        if (image_userid_word(k) > CHIP_WORD_BITS) {
            refuse({CellArea::user_id, k}, image_userid_word(k));
        }
    }
    if (image_has_config_word() && image_config_word() > CHIP_WORD_BITS) {
        refuse({CellArea::configuration, 0}, image_config_word());
    }
}
