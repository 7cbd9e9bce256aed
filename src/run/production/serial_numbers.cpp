// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/production/serial_numbers.h"

#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "os/console.h"
#include "os/file_write.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/shared_files.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

SerialOptions plan;
std::uint64_t next_seen = 0; // the file's next number when the plan was made

// The largest number the place holds, and the series' own last one.
std::uint64_t largest()
{
    const std::uint64_t fits =
        plan.place == SerialPlace::ids ? 0xFFFFu : (std::uint64_t(1) << (8 * plan.bytes)) - 1;
    return plan.last && *plan.last < fits ? *plan.last : fits;
}

std::string shown_file() { return printable(plan.file); }

[[noreturn]] void refuse(const std::string& why)
{
    console_print_failure("%s The chip has not been touched.\r\n", why.c_str());
    programmer_off();
    leave_process(1);
}

enum class FileState { number, absent, unreadable };

// The serial file's next number; the lock is held by the caller.
FileState read_next(std::uint64_t& next, std::string& error)
{
    std::string text;
    bool absent = false;
    if (!read_small_file(plan.file, 64, text, absent, error)) {
        return absent ? FileState::absent : FileState::unreadable;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    const std::from_chars_result got =
        std::from_chars(text.data(), text.data() + text.size(), next);
    if (text.empty() || got.ec != std::errc{} || got.ptr != text.data() + text.size()) {
        error = "it does not hold a number, one line of decimal digits";
        return FileState::unreadable;
    }
    return FileState::number;
}

// The next number, whole, on the disk before this returns: a file beside it, flushed, then
// renamed over it.
bool write_next(std::uint64_t next, std::string& error)
{
    OutputTarget target;
    return prepare_output(plan.file, target, error) &&
           write_output(target, std::to_string(next) + "\n", true, error);
}

// "No serial number is left in PATH: ...", without its full stop.
std::string none_left(std::uint64_t next)
{
    return "No serial number is left in " + shown_file() + ": the next, " + std::to_string(next) +
           ", is past the last, " + std::to_string(largest());
}

// Takes `lock` and reads the series' next number under it: "", or why there is none to take
// (a sentence without its full stop).
std::string next_number(FileLock& lock, std::uint64_t& next)
{
    std::string error;
    if (!lock.take(plan.file + ".lock", error)) {
        return "The serial file's lock cannot be had: " + printable(error);
    }
    if (read_next(next, error) != FileState::number) {
        return "The serial file " + shown_file() + " cannot be read: " + printable(error);
    }
    return next > largest() ? none_left(next) : "";
}

// The EEPROM addresses, or the program addresses, that the number's bytes go to.
unsigned width() { return plan.place == SerialPlace::ids ? CHIP_USER_IDS : plan.bytes; }

// What the file brings where the number goes, as the summary shows it.
std::string what_the_file_brings()
{
    std::string text;
    char cell[8];
    bool any = false;
    for (unsigned i = 0; i < width(); ++i) {
        switch (plan.place) {
        case SerialPlace::eeprom:
            any = any || image_eeprom_byte_brought(plan.address + i);
            std::snprintf(cell, sizeof cell, "%02X",
                          unsigned(memory_image.eeprom_bytes[plan.address + i]));
            break;
        case SerialPlace::retlw:
            any = any || image_program_word_brought(plan.address + i);
            std::snprintf(cell, sizeof cell, "%04X",
                          unsigned(image_program_word(plan.address + i)));
            break;
        case SerialPlace::ids:
            any = any || memory_image.userid_count > 2 * i;
            std::snprintf(cell, sizeof cell, "%04X", unsigned(image_userid_word(i)));
            break;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += cell;
    }
    return any ? "in place of the file's " + text : "where the file brings nothing";
}

std::string place_text()
{
    char text[96];
    switch (plan.place) {
    case SerialPlace::eeprom:
        std::snprintf(text, sizeof text, "EEPROM 0x%02X to 0x%02X", plan.address,
                      plan.address + plan.bytes - 1);
        break;
    case SerialPlace::retlw:
        std::snprintf(text, sizeof text, "RETLW words at 0x%03X to 0x%03X", plan.address,
                      plan.address + plan.bytes - 1);
        break;
    case SerialPlace::ids:
        std::snprintf(text, sizeof text, "the four user IDs, a digit each");
        break;
    }
    return text;
}

} // namespace

void plan_serial_numbers(const CommandLine& line)
{
    plan = *line.serial;
    // A word of the file where the number goes must be a placeholder the number may take:
    // anything else is code, which the number would overwrite.
    if (plan.place == SerialPlace::retlw) {
        for (unsigned i = 0; i < plan.bytes; ++i) {
            const unsigned k = plan.address + i;
            if (image_program_word_brought(k) && !is_calibration_word(image_program_word(k))) {
                char why[200];
                std::snprintf(why, sizeof why,
                              "The file's program word 0x%03X is %04X, no RETLW (0x34NN): the "
                              "serial number there (--serial-at retlw:0x%03X) would overwrite "
                              "code.",
                              k, unsigned(image_program_word(k)), plan.address);
                refuse(why);
            }
        }
    }
    FileLock lock;
    std::string error;
    if (!lock.take(plan.file + ".lock", error)) {
        refuse("The serial file's lock cannot be had: " + printable(error) + ".");
    }
    std::uint64_t next = 0;
    switch (read_next(next, error)) {
    case FileState::absent:
        if (!plan.first) {
            refuse("The serial file " + shown_file() +
                   " does not exist: give --serial FIRST to begin the series.");
        }
        next = *plan.first;
        break;
    case FileState::unreadable:
        refuse("The serial file " + shown_file() + " cannot be read: " + printable(error) + ".");
    case FileState::number:
        if (plan.first && *plan.first < next) {
            refuse("--serial " + std::to_string(*plan.first) + " is below the next number of " +
                   shown_file() + ", " + std::to_string(next) +
                   ": numbers from there on would go on two chips.");
        }
        next = plan.first ? *plan.first : next;
        break;
    }
    if (next > largest()) {
        refuse(none_left(next) + ".");
    }
    // The series begins (or moves on to --serial) on the disk, before any chip is asked for.
    std::uint64_t on_disk = 0;
    if (read_next(on_disk, error) != FileState::number || on_disk != next) {
        if (!write_next(next, error)) {
            refuse("The serial file " + shown_file() + " cannot be written: " + printable(error) +
                   ".");
        }
    }
    next_seen = next;
}

void print_serial_plan()
{
    console_print("               Serial number: %s next, from %s, into %s, %s\r\n",
                  serial_text(next_seen).c_str(), shown_file().c_str(), place_text().c_str(),
                  what_the_file_brings().c_str());
}

bool serial_number_left(std::string& why)
{
    FileLock lock;
    std::uint64_t next = 0;
    why = next_number(lock, next);
    if (why.empty()) {
        return true;
    }
    why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    return false;
}

std::uint64_t take_serial_number()
{
    FileLock lock;
    std::uint64_t next = 0;
    if (const std::string why = next_number(lock, next); !why.empty()) {
        refuse(why + ".");
    }
    std::string error;
    // On the disk before the chip is erased: the number is spent from here on.
    if (!write_next(next + 1, error)) {
        refuse("The serial file " + shown_file() + " cannot be written: " + printable(error) + ".");
    }
    put_serial_number(next);
    return next;
}

void put_serial_number(std::uint64_t number)
{
    // Byte `i` of the number, most significant first, at eeprom: and retlw: alike.
    const auto byte = [number](unsigned i) {
        return std::uint8_t(number >> (8 * (plan.bytes - 1 - i)));
    };
    for (unsigned i = 0; i < width(); ++i) {
        switch (plan.place) {
        case SerialPlace::eeprom:
            store_image_byte(HEX_EEPROM_START + 2 * (plan.address + i), byte(i));
            break;
        case SerialPlace::retlw: {
            const std::uint32_t at = 2 * (plan.address + i);
            store_image_byte(at, byte(i));
            store_image_byte(at + 1, 0x34); // RETLW k
            break;
        }
        case SerialPlace::ids: {
            const auto digit = std::uint8_t(number >> (4 * (CHIP_USER_IDS - 1 - i)) & 0xFu);
            store_image_byte(HEX_USERID_START + 2 * i, digit);
            store_image_byte(HEX_USERID_START + 2 * i + 1, 0);
            break;
        }
        }
    }
}

std::string serial_text(std::uint64_t number)
{
    char text[40];
    const int digits = plan.place == SerialPlace::ids ? 4 : int(2 * plan.bytes);
    std::snprintf(text, sizeof text, "%llu (0x%0*llX)", static_cast<unsigned long long>(number),
                  digits, static_cast<unsigned long long>(number));
    return text;
}
