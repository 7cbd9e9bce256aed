// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/sqtp_file.h"

#include "image/chip_table.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"

#include <cstdio>

namespace {

constexpr std::uint8_t RECORD_DATA = 0x00;
constexpr std::uint8_t RECORD_END = 0x01;
constexpr std::uint8_t RECORD_EXTENDED_LINEAR = 0x04;
constexpr std::uint8_t RETLW_HIGH_BYTE = 0x34;
// A serial number is carried as a 64-bit number through the log and the report.
constexpr unsigned LONGEST_NUMBER = 8;

// The hex file's byte addresses of the places a number may go.
constexpr std::uint32_t HEX_OSCCAL = 2u * OSCCAL_ADDRESS;
constexpr std::uint32_t HEX_PROGRAM_WORDS_END = 2u * CHIP_PROGRAM_WORDS;
constexpr std::uint32_t HEX_EEPROM_CELLS_END = HEX_EEPROM_START + 2u * CHIP_EEPROM_BYTES;

bool blank(const std::string& line)
{
    for (const char c : line) {
        // A DOS end-of-file mark may close a file written on another system.
        if (c != ' ' && c != '\t' && c != '\x1A') {
            return false;
        }
    }
    return true;
}

std::string at_line(unsigned line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// The bytes of one record line after its mark, or why it is none.
bool record_bytes(const std::string& line, std::vector<std::uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    if ((line.size() - 1) % 2 != 0) {
        error = "an odd number of hexadecimal digits";
        return false;
    }
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int high = hex_digit(line[i]);
        const int low = hex_digit(line[i + 1]);
        if (high < 0 || low < 0) {
            // Formatted whole: GCC 12 takes a short string built by appending for an
            // overlapping copy (-Wrestrict in an optimized build) where there is none.
            char text[40];
            std::snprintf(text, sizeof text, "'%c' is no hexadecimal digit",
                          line[high < 0 ? i : i + 1]);
            error = text;
            return false;
        }
        bytes.push_back(std::uint8_t(high << 4 | low));
    }
    if (bytes.size() < 5 || bytes.size() != 5u + bytes[0]) {
        error = "its length byte does not agree with the record's length";
        return false;
    }
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) {
        sum += b;
    }
    if ((sum & 0xFFu) != 0) {
        error = "its checksum does not agree (the record is damaged)";
        return false;
    }
    return true;
}

std::string hex_address(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(address));
    return text;
}

// ":LLAAAATT...CC" for the bytes given.
std::string record_line(std::uint16_t address, std::uint8_t type,
                        const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes = {std::uint8_t(data.size()), std::uint8_t(address >> 8),
                                       std::uint8_t(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = ":";
    char cell[3];
    for (const std::uint8_t b : bytes) {
        sum += b;
        std::snprintf(cell, sizeof cell, "%02X", unsigned(b));
        text += cell;
    }
    std::snprintf(cell, sizeof cell, "%02X", unsigned(-sum & 0xFFu));
    return text + cell + "\n";
}

} // namespace

bool is_sqtp_text(const std::string& text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c == ':' || c == ';';
        }
    }
    return false;
}

bool parse_sqtp(const std::string& text, std::vector<SqtpRecord>& records, std::string& error)
{
    records.clear();
    std::uint32_t upper = 0;
    bool ended = false;
    unsigned number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        const std::size_t mark = start;
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (blank(line)) {
            continue;
        }
        if (ended) {
            error = at_line(number, "a record after the end record");
            return false;
        }
        if (line[0] != ':' && line[0] != ';') {
            error = at_line(number, "no record: a record begins with ':' (or ';' once used)");
            return false;
        }
        std::vector<std::uint8_t> bytes;
        if (!record_bytes(line, bytes, error)) {
            error = at_line(number, error);
            return false;
        }
        const std::uint8_t type = bytes[3];
        const std::uint32_t offset = std::uint32_t(bytes[1]) << 8 | bytes[2];
        if (type == RECORD_END) {
            ended = true;
        } else if (type == RECORD_EXTENDED_LINEAR && bytes[0] == 2) {
            upper = (std::uint32_t(bytes[4]) << 8 | bytes[5]) << 16;
        } else if (type == RECORD_DATA) {
            SqtpRecord record;
            record.line = number;
            record.mark = mark;
            record.used = line[0] == ';';
            record.address = upper | offset;
            record.bytes.assign(bytes.begin() + 4, bytes.end() - 1);
            records.push_back(std::move(record));
        } else {
            char what[96];
            std::snprintf(what, sizeof what,
                          "a record of type %02X, which a file of serial numbers does not have",
                          unsigned(type));
            error = at_line(number, what);
            return false;
        }
    }
    if (!ended) {
        error = "it has no end record (:00000001FF): it may have been cut short";
        return false;
    }
    return true;
}

bool sqtp_place(const SqtpRecord& record, SqtpPlace& place, std::string& error)
{
    const std::uint32_t start = record.address;
    const std::uint32_t size = std::uint32_t(record.bytes.size());
    const std::uint32_t end = start + size;
    const std::string span = hex_address(start) + " to " + hex_address(end - 1);
    if (size == 0) {
        error = "the record holds no bytes";
        return false;
    }
    // Every place of a number is a run of words, two bytes each in the hex file.
    if (start % 2 != 0 || size % 2 != 0) {
        error = "its bytes " + span + " are not whole words (an even address and length)";
        return false;
    }
    place = SqtpPlace{};
    if (start < HEX_PROGRAM_WORDS_END) {
        if (end > HEX_OSCCAL) {
            error = "its bytes " + span + " reach the calibration word at 0x3FF (bytes " +
                    hex_address(HEX_OSCCAL) + " and " + hex_address(HEX_OSCCAL + 1) + ")";
            return false;
        }
        place.area = SqtpArea::program;
        place.address = start / 2;
    } else if (start >= HEX_EEPROM_START && start < HEX_EEPROM_CELLS_END) {
        if (end > HEX_EEPROM_CELLS_END) {
            error = "its bytes " + span + " run past the EEPROM's last cell, 0x7F (bytes " +
                    hex_address(HEX_EEPROM_START) + " to " + hex_address(HEX_EEPROM_CELLS_END - 1) +
                    ")";
            return false;
        }
        place.area = SqtpArea::eeprom;
        place.address = (start - HEX_EEPROM_START) / 2;
    } else if (start >= HEX_USERID_START && start < HEX_USERID_END) {
        if (start != HEX_USERID_START || end != HEX_USERID_END) {
            error = "its bytes " + span + " are not the four user IDs whole (0x4000 to 0x4007)";
            return false;
        }
        place.area = SqtpArea::user_ids;
    } else {
        error = "its bytes " + span +
                " lie outside program memory (0x0000 to 0x07FD), the user IDs (0x4000 to "
                "0x4007) and the EEPROM (0x4200 to 0x42FF)";
        return false;
    }
    place.bytes = size / 2;
    if (place.bytes > LONGEST_NUMBER) {
        error = "its number is " + std::to_string(place.bytes) +
                " bytes long; a serial number here takes 1 to 8";
        return false;
    }
    for (unsigned i = 0; i < place.bytes; ++i) {
        const std::uint8_t low = record.bytes[2 * i];
        const std::uint8_t high = record.bytes[2 * i + 1];
        const std::uint32_t at = start + 2 * i;
        char why[160];
        why[0] = '\0';
        switch (place.area) {
        case SqtpArea::program:
            if (high != RETLW_HIGH_BYTE) {
                std::snprintf(why, sizeof why, "its program word 0x%03X is %04X, no RETLW (0x34NN)",
                              unsigned(at / 2), unsigned(high << 8 | low));
            }
            place.number |= std::uint64_t(low) << (8 * i);
            break;
        case SqtpArea::eeprom:
            if (high != 0) {
                std::snprintf(why, sizeof why,
                              "its EEPROM byte at 0x%04X is followed by %02X, not 00: EEPROM "
                              "bytes stand one to a word, as in a hex file",
                              unsigned(at), unsigned(high));
            }
            place.number |= std::uint64_t(low) << (8 * i);
            break;
        case SqtpArea::user_ids:
            if (high != 0 || low > 0xF) {
                std::snprintf(why, sizeof why,
                              "its user ID %u is %04X, more than a hexadecimal digit (0 to F)", i,
                              unsigned(high << 8 | low));
            }
            place.number |= std::uint64_t(low) << (4 * i);
            break;
        }
        if (why[0] != '\0') {
            error = why;
            return false;
        }
    }
    // Erased EEPROM reads all ones: a chip given that number could not be told from one that
    // got none, by its firmware or by whoever reads it.
    if (place.area == SqtpArea::eeprom &&
        place.number == (place.bytes == LONGEST_NUMBER
                             ? ~std::uint64_t(0)
                             : (std::uint64_t(1) << (8 * place.bytes)) - 1)) {
        error = "its EEPROM bytes are all FF, as erased EEPROM reads: a chip given that number "
                "could not be told from one that got none";
        return false;
    }
    return true;
}

std::string make_sqtp(SqtpArea area, unsigned address, unsigned bytes, std::uint64_t first,
                      std::uint64_t count)
{
    std::uint32_t at = HEX_USERID_START;
    if (area == SqtpArea::program) {
        at = 2 * address;
    } else if (area == SqtpArea::eeprom) {
        at = HEX_EEPROM_START + 2 * address;
    }
    std::string text = record_line(0, RECORD_EXTENDED_LINEAR, {0, 0});
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t number = first + k;
        std::vector<std::uint8_t> data;
        for (unsigned i = 0; i < bytes; ++i) {
            if (area == SqtpArea::user_ids) {
                data.push_back(std::uint8_t(number >> (4 * i) & 0xFu));
                data.push_back(0);
            } else {
                data.push_back(std::uint8_t(number >> (8 * i)));
                data.push_back(area == SqtpArea::program ? RETLW_HIGH_BYTE : 0);
            }
        }
        text += record_line(std::uint16_t(at), RECORD_DATA, data);
    }
    return text + record_line(0, RECORD_END, {});
}
