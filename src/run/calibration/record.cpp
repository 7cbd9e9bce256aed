// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/calibration/record.h"

#include "chip/step_helpers.h"
#include "image/chip_table.h"
#include "os/console.h"
#include "os/printable.h"
#include "os/state_file.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

std::string hex4(unsigned word)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", word & 0xFFFFu);
    return text;
}

std::string ids_field(const char* name, const std::uint16_t* user_ids)
{
    return name + hex4(user_ids[0]) + "," + hex4(user_ids[1]) + "," + hex4(user_ids[2]) + "," +
           hex4(user_ids[3]);
}

// The space-separated fields of a line up to its file, which may hold spaces itself.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field && field.rfind("file=", 0) != 0;) {
        fields.push_back(field);
    }
    return fields;
}

// The value of the field `name` ("osccal="), or an empty text.
std::string field_value(const std::vector<std::string>& fields, const std::string& name)
{
    for (const std::string& field : fields) {
        if (field.rfind(name, 0) == 0) {
            return field.substr(name.size());
        }
    }
    return "";
}

bool parse_hex4(const std::string& text, std::uint16_t& word)
{
    if (text.size() != 4 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
        return false;
    }
    word = std::uint16_t(std::stoul(text, nullptr, 16));
    return true;
}

// The record's lines are short; one far longer is no line of a run.
constexpr std::size_t LONGEST_LINE = 8192;

// The serial number the next line carries (carry_serial_number).
std::optional<SerialMark> carried_serial;

// "eeprom:0x10/2", "retlw:0x3F0/3", "ids": where a serial number went.
std::string serial_at_text(const SerialMark& serial)
{
    char text[40];
    switch (serial.place) {
    case SerialPlace::eeprom:
        std::snprintf(text, sizeof text, "eeprom:0x%02X/%u", serial.address, serial.bytes);
        break;
    case SerialPlace::retlw:
        std::snprintf(text, sizeof text, "retlw:0x%03X/%u", serial.address, serial.bytes);
        break;
    case SerialPlace::ids:
        return "ids";
    }
    return text;
}

// Reads a non-empty run of decimal digits (or hexadecimal ones after "0x") as a whole.
bool parse_number(const std::string& text, std::uint64_t& number)
{
    const bool hex = text.rfind("0x", 0) == 0;
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789ABCDEFabcdef" : "0123456789";
    if (digits.empty() || digits.size() > 16 ||
        digits.find_first_not_of(allowed) != std::string::npos) {
        return false;
    }
    number = std::stoull(digits, nullptr, hex ? 16 : 10);
    return true;
}

// The line's serial number and its place; nothing for a line without them (every line of a
// run without --serial-at, and every line written before the record carried them).
std::optional<SerialMark> serial_of_line(const std::vector<std::string>& fields)
{
    SerialMark serial;
    const std::string at = field_value(fields, "serial_at=");
    if (!parse_number(field_value(fields, "serial="), serial.number) || at.empty()) {
        return std::nullopt;
    }
    serial.least_first = field_value(fields, "serial_order=") == "least_first";
    if (at == "ids") {
        return serial;
    }
    const std::size_t colon = at.find(':');
    const std::size_t slash = at.find('/');
    std::uint64_t address = 0;
    std::uint64_t bytes = 0;
    if (colon == std::string::npos || slash == std::string::npos || slash < colon ||
        !parse_number(at.substr(colon + 1, slash - colon - 1), address) ||
        !parse_number(at.substr(slash + 1), bytes) || bytes < 1 || bytes > 8 ||
        address >= CHIP_PROGRAM_WORDS) {
        return std::nullopt;
    }
    const std::string place = at.substr(0, colon);
    if (place != "eeprom" && place != "retlw") {
        return std::nullopt;
    }
    serial.place = place == "eeprom" ? SerialPlace::eeprom : SerialPlace::retlw;
    serial.address = unsigned(address);
    serial.bytes = unsigned(bytes);
    return serial;
}

} // namespace

void carry_serial_number(const SerialMark& serial) { carried_serial = serial; }

std::string calibration_record_path()
{
    const std::string folder = user_state_folder();
    return folder.empty() ? "" : folder + "/" + RECORD_FILE;
}

std::string calibration_record_line(const RecordEntry& entry)
{
    const ChipCalibration& chip = entry.chip;
    std::string line =
        entry.time + " device=" + hex4(chip.device_word) + " osccal=" + hex4(chip.osccal_read);
    if (chip.osccal_word != chip.osccal_read) {
        line += " written=" + hex4(chip.osccal_word);
    }
    // As read: --bandgap changes only the bits written back.
    line += " bandgap=" + std::to_string(bandgap_value(chip.config_word));
    // Appended a piece at a time: GCC 12 takes `" " + a_temporary` for an overlapping copy
    // (-Wrestrict in an optimized build) where there is none.
    line += ' ';
    line += ids_field("ids=", chip.user_ids);
    if (entry.written_ids != nullptr) {
        line += ' ';
        line += ids_field("new_ids=", entry.written_ids);
    }
    if (entry.serial) {
        line += " serial=" + std::to_string(entry.serial->number) +
                " serial_at=" + serial_at_text(*entry.serial);
        if (entry.serial->least_first) {
            line += " serial_order=least_first";
        }
    }
    line += " config=" + hex4(chip.config_word);
    if (!entry.eeprom_saved.empty()) {
        line += " eeprom=" + printable(entry.eeprom_saved);
    }
    line += std::string(" op=") + entry.operation;
    if (!entry.file.empty()) {
        line += " file=" + printable(entry.file);
    }
    return line;
}

void record_calibration(const char* operation, const std::string& file,
                        const std::uint16_t (&written_ids)[4], const std::string& eeprom_saved)
{
    const std::string path = calibration_record_path();
    const std::string failure =
        path.empty() ? "neither XDG_STATE_HOME nor HOME names a folder for it"
                     : append_state_line(RECORD_FILE, calibration_record_line({
                                                          .chip = chip_calibration,
                                                          .time = utc_time_text(),
                                                          .operation = operation,
                                                          .file = file,
                                                          .written_ids = written_ids,
                                                          .eeprom_saved = eeprom_saved,
                                                          .serial = carried_serial,
                                                      }));
    if (!failure.empty()) {
        console_print("Warning: the calibration record cannot be written (%s); the lines above "
                      "are the only record of this chip's calibration.\r\n",
                      failure.c_str());
    }
}

namespace {

// A line's fields name this chip: its device word, and its user IDs as the chip held them
// before the erase or as the run wrote them.
bool fields_match(const std::vector<std::string>& fields, std::uint16_t device_word,
                  const std::uint16_t (&user_ids)[4])
{
    const std::string device = "device=" + hex4(device_word);
    const std::string ids = ids_field("ids=", user_ids);
    const std::string new_ids = ids_field("new_ids=", user_ids);
    bool device_matches = false;
    bool ids_match = false;
    for (const std::string& field : fields) {
        device_matches = device_matches || field == device;
        ids_match = ids_match || field == ids || field == new_ids;
    }
    return device_matches && ids_match;
}

} // namespace

bool calibration_record_matches(const std::string& line, std::uint16_t device_word,
                                const std::uint16_t (&user_ids)[4])
{
    return fields_match(fields_of(line), device_word, user_ids);
}

RecordedCalibration find_recorded_calibration(std::uint16_t device_word,
                                              const std::uint16_t (&user_ids)[4],
                                              const std::function<bool(const SerialMark&)>& carries)
{
    RecordedCalibration found;
    const std::string device = "device=" + hex4(device_word);
    const auto take = [&](const std::string& line) {
        const std::vector<std::string> fields = fields_of(line);
        const bool ids_match = fields_match(fields, device_word, user_ids);
        const bool may_be_own = !found.own && carries &&
                                std::find(fields.begin(), fields.end(), device) != fields.end();
        if (!ids_match && !may_be_own) {
            return true;
        }
        RecordedValue value;
        const std::string bandgap = field_value(fields, "bandgap=");
        if (!parse_hex4(field_value(fields, "osccal="), value.osccal) || bandgap.size() != 1 ||
            bandgap[0] < '0' || bandgap[0] > '3') {
            return true;
        }
        value.bandgap = unsigned(bandgap[0] - '0');
        value.time = printable(fields[0]);
        value.operation = printable(field_value(fields, "op="));
        const std::size_t file = line.find(" file=");
        value.file = file == std::string::npos ? "" : printable(line.substr(file + 6));
        value.serial = serial_of_line(fields);
        if (may_be_own && value.serial && carries(*value.serial)) {
            found.own = value;
        }
        if (!ids_match) {
            return true;
        }
        const auto same_osccal = [&](const RecordedValue& v) { return v.osccal == value.osccal; };
        if (is_calibration_word(value.osccal) &&
            std::none_of(found.osccal_values.begin(), found.osccal_values.end(), same_osccal)) {
            found.osccal_values.push_back(value);
        }
        const auto same_bandgap = [&](const RecordedValue& v) {
            return v.bandgap == value.bandgap;
        };
        if (value.bandgap != 3 &&
            std::none_of(found.bandgap_values.begin(), found.bandgap_values.end(), same_bandgap)) {
            found.bandgap_values.push_back(value);
        }
        return true;
    };
    found.unreadable = read_state_lines_from_end(RECORD_FILE, LONGEST_LINE, take).failure;
    return found;
}

std::string recorded_chip_text(std::uint16_t device_word, const std::uint16_t (&user_ids)[4])
{
    return "a chip with device ID " + hex4(device_word) + " and user IDs " + hex4(user_ids[0]) +
           " " + hex4(user_ids[1]) + " " + hex4(user_ids[2]) + " " + hex4(user_ids[3]);
}

std::string serial_mark_text(const SerialMark& serial)
{
    char text[80];
    const auto number = static_cast<unsigned long long>(serial.number);
    switch (serial.place) {
    case SerialPlace::eeprom:
        std::snprintf(text, sizeof text, "%llu at EEPROM 0x%02X to 0x%02X", number, serial.address,
                      serial.address + serial.bytes - 1);
        break;
    case SerialPlace::retlw:
        std::snprintf(text, sizeof text, "%llu in RETLW words at 0x%03X to 0x%03X", number,
                      serial.address, serial.address + serial.bytes - 1);
        break;
    case SerialPlace::ids:
        std::snprintf(text, sizeof text, "%llu in the user IDs", number);
        break;
    }
    return text;
}

std::string recorded_origin(const RecordedValue& value)
{
    const std::string serial =
        value.serial ? ", serial " + std::to_string(value.serial->number) : std::string();
    if (value.operation == "program") {
        return value.time + ", programmed from " + value.file + serial;
    }
    if (value.operation == "erase") {
        return value.time + ", --erase" + serial;
    }
    return value.time + ", " + value.operation + serial;
}
