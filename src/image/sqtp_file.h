// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Serial numbers as a file of records ("SQTP", as the chip maker's production tool reads and
// writes them): Intel HEX, an optional extended linear address record, one data record for
// each chip (the bytes of its number, at the hex file address where they go), then the end
// record. A record is spent by turning its leading ':' into ';', so that the file says which
// numbers went out and the rest can be given to another station as it is.
//
// Where a number goes, as the records carry it, its least significant byte (or digit) at the
// lowest address, as the maker's tool lays out the numbers it counts:
//  - program memory: RETLW words (0x34kk, low byte first), the firmware's table of the
//    number's bytes;
//  - data EEPROM: at the hex file's EEPROM addresses, 0x4200 + 2 * the cell, each byte
//    followed by 00 (the high byte of the word it stands in);
//  - user IDs: the four words at 0x4000, a hexadecimal digit of the number in the low four
//    bits of each (the only bits of an ID the data sheet advises to use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SqtpRecord {
    unsigned line = 0;         // in the file, from 1
    std::size_t mark = 0;      // where its ':' or ';' stands in the file's text
    bool used = false;         // ';': given to a chip already
    std::uint32_t address = 0; // the hex file's byte address, the extended address in
    std::vector<std::uint8_t> bytes;
};

// Whether `text` is a file of records rather than a series' next number: its first character
// that is not blank is ':' or ';'.
bool is_sqtp_text(const std::string& text);

// Reads the records of `text`. False, with `error` naming the line ("line 4: ..."), for a line
// that is no record, a checksum that does not agree, a record type other than data, extended
// linear address and end, a record after the end, or no end record (a file cut short).
bool parse_sqtp(const std::string& text, std::vector<SqtpRecord>& records, std::string& error);

enum class SqtpArea { program, eeprom, user_ids };

// Where a record's number goes in the chip, and the number.
struct SqtpPlace {
    SqtpArea area = SqtpArea::user_ids;
    unsigned address = 0; // the first program word or EEPROM cell; 0 for the user IDs
    unsigned bytes = 0;   // the number's bytes (the user IDs: 4, a digit each)
    std::uint64_t number = 0;
};

// The place of `record` in the family's memory. False, with `error` (without the line), for
// bytes outside program memory, the EEPROM and the user IDs, over the calibration word, a
// program word that is no RETLW, an EEPROM byte not followed by 00, user IDs other than four
// digits, an odd address or length, or a number longer than 8 bytes.
bool sqtp_place(const SqtpRecord& record, SqtpPlace& place, std::string& error);

// The file of `count` numbers from `first` on at `area`, `address` with `bytes` each (4 for
// the user IDs): the extended linear address record, a data record each, the end record.
std::string make_sqtp(SqtpArea area, unsigned address, unsigned bytes, std::uint64_t first,
                      std::uint64_t count);
