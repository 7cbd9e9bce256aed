// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/chip_memory.h"

#include "sim/sim_text.h"

namespace sim {

namespace {

constexpr std::uint32_t PROGRAM_OFFSET_END = 2 * PROGRAM_WORDS; // 0x0800
constexpr std::uint32_t USER_ID_OFFSET = 0x4000;
constexpr std::uint32_t CONFIGURATION_OFFSET = 0x400E;
constexpr std::uint32_t EEPROM_OFFSET = 0x4200;
constexpr std::size_t RECORD_BYTES = 16;

// Sets one byte of a 14-bit word, low byte first; the two bits above a chip word do not exist.
void set_word_byte(std::uint16_t& word, std::uint32_t offset, std::uint8_t value)
{
    if (offset % 2 == 0) {
        word = std::uint16_t((word & 0xFF00) | value);
    } else {
        word = std::uint16_t(((value << 8) | (word & 0x00FF)) & ERASED_WORD);
    }
}

// Bytes at offsets that hold no cell (the device ID at 0x400C, say) are passed over: the
// device ID follows the chip kind, not the file.
void store_byte(ChipMemory& memory, std::uint32_t offset, std::uint8_t value)
{
    if (offset < PROGRAM_OFFSET_END) {
        set_word_byte(memory.program[offset / 2], offset, value);
    } else if (offset >= USER_ID_OFFSET && offset < USER_ID_OFFSET + 2 * USER_ID_WORDS) {
        set_word_byte(memory.user_id[(offset - USER_ID_OFFSET) / 2], offset, value);
    } else if (offset == CONFIGURATION_OFFSET || offset == CONFIGURATION_OFFSET + 1) {
        set_word_byte(memory.configuration, offset, value);
    } else if (offset >= EEPROM_OFFSET && offset < EEPROM_OFFSET + 2 * EEPROM_BYTES) {
        if (offset % 2 == 0) {
            memory.eeprom[(offset - EEPROM_OFFSET) / 2] = value;
        }
    }
}

// The simulator reads its memory file with a digit decoder of its own: it shares no code
// with the program above the os and port layers, so that a fault there cannot hide in the
// bench that checks it.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Parses the records of `text` into `memory`. On a fault returns false with `error` set to
// the fault alone; the caller names the file and the line.
bool parse_records(const std::string& text, ChipMemory& memory, std::size_t& line_number,
                   std::string& error)
{
    std::uint32_t upper = 0; // from extended address records
    std::size_t start = 0;
    line_number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (line[0] != ':') {
            error = "a record must begin with ':'";
            return false;
        }
        if (line.size() < 11 || line.size() % 2 == 0) {
            error = "the record is cut short";
            return false;
        }
        std::uint8_t bytes[260] = {};
        const std::size_t count = (line.size() - 1) / 2;
        if (count > sizeof bytes) {
            error = "the record is too long";
            return false;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int high = hex_digit(line[1 + 2 * i]);
            const int low = hex_digit(line[2 + 2 * i]);
            if (high < 0 || low < 0) {
                error = "the record holds a character that is not a hex digit";
                return false;
            }
            bytes[i] = std::uint8_t(high * 16 + low);
            sum += bytes[i];
        }
        const std::size_t length = bytes[0];
        if (count != length + 5) {
            error = "the record's length does not match its byte count";
            return false;
        }
        if (sum % 256 != 0) {
            const unsigned wanted = (256 - (sum - bytes[count - 1]) % 256) % 256;
            char text_buffer[80];
            TextBuffer message(text_buffer, sizeof text_buffer);
            message.add("checksum 0x");
            message.add_hex(bytes[count - 1], 2);
            message.add(", the record needs 0x");
            message.add_hex(wanted, 2);
            error.assign(message.data(), message.size());
            return false;
        }
        const std::uint32_t address = std::uint32_t(bytes[1] << 8 | bytes[2]);
        const std::uint8_t* data = bytes + 4;
        switch (bytes[3]) {
        case 0x00:
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint32_t offset = upper + ((address + i) & 0xFFFF);
                store_byte(memory, offset, data[i]);
            }
            break;
        case 0x01:
            return true;
        case 0x02:
            if (length != 2) {
                error = "an extended segment address record needs 2 data bytes";
                return false;
            }
            upper = std::uint32_t(data[0] << 8 | data[1]) << 4;
            break;
        case 0x04:
            if (length != 2) {
                error = "an extended linear address record needs 2 data bytes";
                return false;
            }
            upper = std::uint32_t(data[0] << 8 | data[1]) << 16;
            break;
        case 0x03:
        case 0x05:
            break; // start addresses mean nothing to the chip
        default:
            error = "unknown record type " + std::to_string(bytes[3]);
            return false;
        }
    }
    // A file that stops before its end record was cut off (a write that did not finish):
    // taking it would silently put erased cells where the chip held data.
    error = "the file has no end record";
    line_number = 0;
    return false;
}

void add_record(TextBuffer& out, std::uint16_t address, const std::uint8_t* data, std::size_t count,
                std::uint8_t type)
{
    unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF) + type;
    out.add(':');
    out.add_hex(std::uint32_t(count), 2);
    out.add_hex(address, 4);
    out.add_hex(type, 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.add_hex(data[i], 2);
        sum += data[i];
    }
    out.add_hex((256 - sum % 256) % 256, 2);
    out.add('\n');
}

// Writes `size` bytes starting at byte offset `offset` as records of up to 16 bytes.
void add_records(TextBuffer& out, std::uint16_t offset, const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size; done += RECORD_BYTES) {
        const std::size_t count = size - done < RECORD_BYTES ? size - done : RECORD_BYTES;
        add_record(out, std::uint16_t(offset + done), bytes + done, count, 0x00);
    }
}

void split_words(const std::uint16_t* words, std::size_t count, std::uint8_t* bytes)
{
    for (std::size_t i = 0; i < count; ++i) {
        bytes[2 * i] = std::uint8_t(words[i] & 0xFF);
        bytes[2 * i + 1] = std::uint8_t(words[i] >> 8);
    }
}

} // namespace

ChipMemory factory_memory()
{
    ChipMemory memory{};
    for (std::uint16_t& word : memory.program) {
        word = ERASED_WORD;
    }
    memory.program[PROGRAM_WORDS - 1] = FACTORY_OSCCAL;
    for (std::uint16_t& word : memory.user_id) {
        word = ERASED_WORD;
    }
    memory.configuration = FACTORY_CONFIGURATION;
    for (std::uint8_t& byte : memory.eeprom) {
        byte = ERASED_BYTE;
    }
    return memory;
}

bool parse_memory_text(const std::string& text, const std::string& name, ChipMemory& memory,
                       std::string& error)
{
    // Parse into a copy so that a bad file leaves the chip as it was.
    ChipMemory loaded = memory;
    std::size_t line_number = 0;
    std::string fault;
    if (!parse_records(text, loaded, line_number, fault)) {
        error = name;
        if (line_number != 0) {
            error += ", line " + std::to_string(line_number);
        }
        error += ": " + fault;
        return false;
    }
    memory = loaded;
    return true;
}

std::size_t format_memory_file(const ChipMemory& memory, char* buffer)
{
    TextBuffer out(buffer, MEMORY_FILE_CAPACITY);
    std::uint8_t bytes[2 * PROGRAM_WORDS];

    split_words(memory.program, PROGRAM_WORDS, bytes);
    add_records(out, 0x0000, bytes, 2 * PROGRAM_WORDS);

    split_words(memory.user_id, USER_ID_WORDS, bytes);
    add_records(out, USER_ID_OFFSET, bytes, 2 * USER_ID_WORDS);

    split_words(&memory.configuration, 1, bytes);
    add_records(out, CONFIGURATION_OFFSET, bytes, 2);

    for (unsigned i = 0; i < EEPROM_BYTES; ++i) {
        bytes[2 * i] = memory.eeprom[i];
        bytes[2 * i + 1] = 0x00;
    }
    add_records(out, EEPROM_OFFSET, bytes, 2 * EEPROM_BYTES);

    add_record(out, 0x0000, nullptr, 0, 0x01);
    return out.size();
}

} // namespace sim
