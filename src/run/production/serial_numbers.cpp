// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/production/serial_numbers.h"

#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "image/sqtp_file.h"
#include "link/power.h"
#include "os/console.h"
#include "os/file_write.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/shared_files.h"
#include "run/calibration/record.h"
#include "run/production/serial_db.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace {

SerialOptions plan;
std::uint64_t next_seen = 0; // the file's next number when the plan was made
// The file that the serial file's path leads to, found once when the plan is made: every read,
// write and lock goes to it, so that boards reaching one file by different paths (a symbolic
// link, a relative path, another folder) share one series and one lock.
std::string series_file;

// The number whose bytes are all ones at eeprom: and retlw:.
std::uint64_t all_ones() { return (std::uint64_t(1) << (8 * plan.bytes)) - 1; }

std::uint64_t largest_in_place() { return largest_serial_in(plan); }

// The serial file is a file of records, one number a chip, rather than a series' next number.
bool of_records = false;
unsigned next_line = 0;         // of records: the line of the next unused one, at the plan
std::size_t unused_records = 0; // and how many are unused then, of `all_records`
std::size_t all_records = 0;
unsigned taken_line = 0; // of records: the line of the number this chip took

// A file of records for a long series: a million numbers of a few bytes each fit.
constexpr std::size_t RECORDS_FILE_LIMIT = std::size_t(64) << 20;

bool source_failed = false; // the last look between two chips could not be made

// The largest number the place holds, and the series' own last one.
std::uint64_t largest()
{
    const std::uint64_t fits = largest_in_place();
    return plan.last && *plan.last < fits ? *plan.last : fits;
}

bool in_database() { return !plan.database.empty(); }

std::string shown_file() { return in_database() ? series_source() : printable(plan.file); }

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
    if (!read_small_file(series_file, 64, text, absent, error)) {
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
    return prepare_output(series_file, target, error) &&
           write_output(target, std::to_string(next) + "\n", true, error);
}

// "No serial number is left in PATH: ...", without its full stop.
std::string none_left(std::uint64_t next)
{
    std::string text = "No serial number is left in " + shown_file() + ": the next, " +
                       std::to_string(next) + ", is past the last, " + std::to_string(largest());
    if (plan.place == SerialPlace::eeprom && largest() == largest_in_place()) {
        text += " (" + serial_text(all_ones()) + " has every bit set, as erased EEPROM reads)";
    }
    return text;
}

// The lock of the series: a file beside the serial file itself (not beside a link to it), so
// that every path to one serial file takes the one lock. It is made where the serial file is
// written anyway, with the operator's own rights, and never through a link.
bool take_series_lock(FileLock& lock, std::string& error)
{
    return lock.take(series_file + ".lock", error);
}

// Takes `lock` and reads the series' next number under it: "", or why there is none to take
// (a sentence without its full stop).
std::string next_number(FileLock& lock, std::uint64_t& next)
{
    std::string error;
    if (!take_series_lock(lock, error)) {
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

std::string place_text() { return serial_place_text(plan); }

std::string hex_text(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A word of the file where the number goes must be a placeholder the number may take:
// anything else is code, which the number would overwrite. `whose` names the number's place
// as the operator gave it.
void refuse_code_under(const std::string& whose)
{
    if (plan.place != SerialPlace::retlw) {
        return;
    }
    for (unsigned i = 0; i < plan.bytes; ++i) {
        const unsigned k = plan.address + i;
        if (image_program_word_brought(k) && !is_calibration_word(image_program_word(k))) {
            char why[120];
            std::snprintf(why, sizeof why,
                          "The file's program word 0x%03X is %04X, no RETLW (0x34NN): ", k,
                          unsigned(image_program_word(k)));
            refuse(why + std::string("the serial number there (") + whose +
                   ") would overwrite code.");
        }
    }
}

SerialPlace place_of(SqtpArea area)
{
    switch (area) {
    case SqtpArea::program:
        return SerialPlace::retlw;
    case SqtpArea::eeprom:
        return SerialPlace::eeprom;
    case SqtpArea::user_ids:
        break;
    }
    return SerialPlace::ids;
}

// The serial file as a file of records: the lock it is read under, the file as it stands, its
// records and the place they all go to.
struct RecordsFile {
    FileLock lock;
    std::string text;
    std::vector<SqtpRecord> records;
    SqtpPlace first;
};

// The records of the serial file, read under `file.lock`, which this takes, each checked
// against the family's memory and all going to one place, `file.first`: "", or why they cannot
// be used (a sentence without its full stop).
std::string read_records(RecordsFile& file)
{
    std::string error;
    if (!take_series_lock(file.lock, error)) {
        return "The serial file's lock cannot be had: " + printable(error);
    }
    bool absent = false;
    if (!read_small_file(series_file, RECORDS_FILE_LIMIT, file.text, absent, error)) {
        return "The serial file " + shown_file() + " cannot be read: " + printable(error);
    }
    if (!is_sqtp_text(file.text)) {
        return "The serial file " + shown_file() + " is no longer a file of records";
    }
    if (!parse_sqtp(file.text, file.records, error)) {
        return "The serial file " + shown_file() + " cannot be read: " + printable(error);
    }
    if (file.records.empty()) {
        return "The serial file " + shown_file() + " holds no record of a serial number";
    }
    for (const SqtpRecord& record : file.records) {
        SqtpPlace place;
        std::string why = "Line " + std::to_string(record.line) + " of " + shown_file();
        if (!sqtp_place(record, place, error)) {
            why += " does not fit the chip: ";
            return why += error;
        }
        if (&record == &file.records.front()) {
            file.first = place;
        } else if (place.area != file.first.area || place.address != file.first.address ||
                   place.bytes != file.first.bytes) {
            why += " puts its number elsewhere than line ";
            why += std::to_string(file.records.front().line);
            return why += " does: the records of a file all go to one place";
        }
    }
    return "";
}

// The serial file's records, read as read_records reads them; the run is refused where they
// cannot be used.
void read_records_or_refuse(RecordsFile& file)
{
    if (const std::string why = read_records(file); !why.empty()) {
        refuse(why + ".");
    }
}

const SqtpRecord* first_unused(const std::vector<SqtpRecord>& records)
{
    for (const SqtpRecord& record : records) {
        if (!record.used) {
            return &record;
        }
    }
    return nullptr;
}

std::string none_unused()
{
    return "No serial number is left in " + shown_file() + ": every record is used";
}

// The serial file is a file of records: they say where each number goes, and --serial-at, where
// it is given too, must say the same.
void plan_records(const CommandLine& line)
{
    of_records = true;
    RecordsFile file;
    read_records_or_refuse(file);
    const std::vector<SqtpRecord>& records = file.records;
    const SqtpPlace& first = file.first;
    const SerialPlace place = place_of(first.area);
    const bool bytes_differ = line.has(OptionId::serial_bytes) && line.serial->bytes != first.bytes;
    if (line.has(OptionId::serial_at) &&
        (line.serial->place != place || bytes_differ ||
         (place != SerialPlace::ids && line.serial->address != first.address))) {
        plan.place = place;
        plan.address = first.address;
        plan.bytes = first.bytes;
        refuse("--serial-at " + printable(*line.given[std::size_t(OptionId::serial_at)]) +
               (line.has(OptionId::serial_bytes)
                    ? " --serial-bytes " + *line.given[std::size_t(OptionId::serial_bytes)]
                    : std::string()) +
               " and " + shown_file() + " disagree: its records put the number into " +
               place_text() + ".");
    }
    plan.place = place;
    plan.address = first.address;
    plan.bytes = first.bytes;
    if (plan.place == SerialPlace::eeprom && line.keep_eeprom) {
        refuse("The records of " + shown_file() +
               " put the number into the EEPROM, and --keep-eeprom keeps the chip's own.");
    }
    refuse_code_under("line " + std::to_string(records.front().line) + " of " + shown_file());
    const SqtpRecord* next = first_unused(records);
    if (next == nullptr) {
        refuse(none_unused() + ".");
    }
    SqtpPlace place_of_next;
    std::string error;
    sqtp_place(*next, place_of_next, error);
    next_seen = place_of_next.number;
    next_line = next->line;
    all_records = records.size();
    unused_records = 0;
    for (const SqtpRecord& record : records) {
        unused_records += record.used ? 0 : 1;
    }
}

// A chip's number from the file of records: its record marked used, and the file on the disk
// so, before the chip is erased.
std::uint64_t take_record()
{
    RecordsFile file;
    read_records_or_refuse(file);
    const std::vector<SqtpRecord>& records = file.records;
    const SqtpPlace& first = file.first;
    // Another station may have changed the file since the plan: its records must still go
    // where the summary said.
    if (place_of(first.area) != plan.place || first.address != plan.address ||
        first.bytes != plan.bytes) {
        refuse("The records of " + shown_file() + " now put the number elsewhere than into " +
               place_text() + ".");
    }
    const SqtpRecord* next = first_unused(records);
    if (next == nullptr) {
        refuse(none_unused() + ".");
    }
    file.text[next->mark] = ';';
    std::string error;
    OutputTarget target;
    if (!prepare_output(series_file, target, error) ||
        !write_output(target, file.text, true, error)) {
        refuse("The serial file " + shown_file() + " cannot be written: " + printable(error) + ".");
    }
    // The chip gets the record's bytes as they stand, at their hex file addresses.
    for (std::size_t i = 0; i < next->bytes.size(); ++i) {
        store_image_byte(next->address + std::uint32_t(i), next->bytes[i]);
    }
    SqtpPlace place;
    sqtp_place(*next, place, error);
    taken_line = next->line;
    // The chip's line in the calibration record carries the number as the record laid it out,
    // so that --info finds the line of this very chip by it.
    carry_serial_number({place.number, plan.place, plan.address, plan.bytes, true});
    return place.number;
}
} // namespace

void plan_serial_numbers(const CommandLine& line)
{
    plan = *line.serial;
    if (!in_database()) {
        series_file = resolved_path(plan.file);
        if (series_file.empty()) {
            refuse("The serial file " + shown_file() +
                   " cannot be reached: " + printable(std::strerror(errno)) + ".");
        }
        if (serial_file_holds_records(series_file)) {
            plan_records(line);
            return;
        }
    }
    refuse_code_under("--serial-at retlw:" + hex_text(plan.address, 3));
    if (in_database()) {
        std::uint64_t next = 0;
        if (const std::string why = open_series(plan.database, plan.series, plan.first, next);
            !why.empty()) {
            refuse(why + ".");
        }
        if (next > largest()) {
            refuse(none_left(next) + ".");
        }
        next_seen = next;
        return;
    }
    FileLock lock;
    std::string error;
    if (!take_series_lock(lock, error)) {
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
    if (of_records) {
        console_print("               Serial number: %s next, line %u of %s (%zu of %zu records "
                      "unused), into %s, %s\r\n",
                      serial_text(next_seen).c_str(), next_line, shown_file().c_str(),
                      unused_records, all_records, place_text().c_str(),
                      what_the_file_brings().c_str());
        return;
    }
    console_print("               Serial number: %s next, from %s, into %s, %s\r\n",
                  serial_text(next_seen).c_str(), shown_file().c_str(), place_text().c_str(),
                  what_the_file_brings().c_str());
}

bool serial_number_left(std::string& why)
{
    FileLock lock;
    if (in_database()) {
        std::uint64_t next = 0;
        why = series_next(next);
        source_failed = !why.empty();
        if (why.empty() && next > largest()) {
            why = none_left(next);
        }
    } else if (of_records) {
        RecordsFile file;
        why = read_records(file);
        if (why.empty() && first_unused(file.records) == nullptr) {
            why = none_unused();
        }
    } else {
        std::uint64_t next = 0;
        why = next_number(lock, next);
    }
    if (why.empty()) {
        return true;
    }
    why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    return false;
}

bool serial_source_failed() { return source_failed; }

std::uint64_t take_serial_number()
{
    if (in_database()) {
        bool taken = false;
        std::uint64_t number = 0;
        if (const std::string why = take_from_series(largest(), taken, number); !why.empty()) {
            refuse(why + ".");
        }
        if (!taken) {
            refuse(none_left(number) + ".");
        }
        put_serial_number(number);
        carry_serial_number({number, plan.place, plan.address, plan.bytes});
        return number;
    }
    if (of_records) {
        return take_record();
    }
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
    // The chip's line in the calibration record, written next, carries the number, so that
    // --info finds the line of this very chip by it.
    carry_serial_number({next, plan.place, plan.address, plan.bytes});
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

std::optional<std::uint64_t> serial_number_held(const ChipContents& chip, const SerialMark& mark)
{
    std::uint64_t number = 0;
    if (mark.place == SerialPlace::ids) {
        for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
            const std::uint16_t id = chip.user_ids[mark.least_first ? CHIP_USER_IDS - 1 - k : k];
            if (id > 0xFu) {
                return std::nullopt;
            }
            number = number << 4 | id;
        }
        return number;
    }
    bool all_ones = true;
    for (unsigned i = 0; i < mark.bytes; ++i) {
        const unsigned at = mark.address + (mark.least_first ? mark.bytes - 1 - i : i);
        unsigned byte = 0;
        if (mark.place == SerialPlace::eeprom) {
            if (!chip.has_eeprom || at >= CHIP_EEPROM_BYTES) {
                return std::nullopt;
            }
            byte = chip.eeprom[at];
        } else {
            if (!chip.has_program || at >= OSCCAL_ADDRESS ||
                !is_calibration_word(chip.program[at])) {
                return std::nullopt;
            }
            byte = chip.program[at] & 0xFFu;
        }
        all_ones = all_ones && byte == 0xFFu;
        number = number << 8 | byte;
    }
    // Erased EEPROM, not a number: the series never gives all ones there.
    if (mark.place == SerialPlace::eeprom && all_ones) {
        return std::nullopt;
    }
    return number;
}

std::uint64_t largest_serial_in(const SerialOptions& serial)
{
    switch (serial.place) {
    case SerialPlace::ids:
        return 0xFFFFu;
    case SerialPlace::eeprom:
        return ((std::uint64_t(1) << (8 * serial.bytes)) - 1) - 1;
    case SerialPlace::retlw:
        break;
    }
    return (std::uint64_t(1) << (8 * serial.bytes)) - 1;
}

std::string serial_text(std::uint64_t number)
{
    char text[40];
    const int digits = plan.place == SerialPlace::ids ? 4 : int(2 * plan.bytes);
    std::snprintf(text, sizeof text, "%llu (0x%0*llX)", static_cast<unsigned long long>(number),
                  digits, static_cast<unsigned long long>(number));
    return text;
}

bool serial_file_holds_records(const std::string& path)
{
    std::string text;
    std::string error;
    bool absent = false;
    return read_small_file(path, RECORDS_FILE_LIMIT, text, absent, error) && is_sqtp_text(text);
}

std::string serial_source()
{
    return of_records ? "line " + std::to_string(taken_line) + " of " + shown_file() : shown_file();
}

std::string serial_place_text(const SerialOptions& serial)
{
    char text[96];
    switch (serial.place) {
    case SerialPlace::eeprom:
        std::snprintf(text, sizeof text, "EEPROM 0x%02X to 0x%02X", serial.address,
                      serial.address + serial.bytes - 1);
        break;
    case SerialPlace::retlw:
        std::snprintf(text, sizeof text, "RETLW words at 0x%03X to 0x%03X", serial.address,
                      serial.address + serial.bytes - 1);
        break;
    case SerialPlace::ids:
        std::snprintf(text, sizeof text, "the four user IDs, a digit each");
        break;
    }
    return text;
}
