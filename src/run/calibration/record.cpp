// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/calibration/record.h"

#include "chip/step_helpers.h"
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

} // namespace

std::string calibration_record_path()
{
    const std::string folder = user_state_folder();
    return folder.empty() ? "" : folder + "/vizezoro/calibration.log";
}

std::string calibration_record_line(const ChipCalibration& chip, const std::string& time,
                                    const char* operation, const std::string& file,
                                    const std::uint16_t* written_ids,
                                    const std::string& eeprom_saved)
{
    std::string line =
        time + " device=" + hex4(chip.device_word) + " osccal=" + hex4(chip.osccal_read);
    if (chip.osccal_word != chip.osccal_read) {
        line += " written=" + hex4(chip.osccal_word);
    }
    // As read: --bandgap changes only the bits written back.
    line += " bandgap=" + std::to_string(bandgap_value(chip.config_word));
    // Appended a piece at a time: GCC 12 takes `" " + a_temporary` for an overlapping copy
    // (-Wrestrict in an optimized build) where there is none.
    line += ' ';
    line += ids_field("ids=", chip.user_ids);
    if (written_ids != nullptr) {
        line += ' ';
        line += ids_field("new_ids=", written_ids);
    }
    line += " config=" + hex4(chip.config_word);
    if (!eeprom_saved.empty()) {
        line += " eeprom=" + printable(eeprom_saved);
    }
    line += std::string(" op=") + operation;
    if (!file.empty()) {
        line += " file=" + printable(file);
    }
    return line;
}

void record_calibration(const char* operation, const std::string& file,
                        const std::uint16_t (&written_ids)[4], const std::string& eeprom_saved)
{
    const std::string path = calibration_record_path();
    const std::string failure =
        path.empty() ? "neither XDG_STATE_HOME nor HOME names a folder for it"
                     : append_state_line("vizezoro/calibration.log",
                                         calibration_record_line(chip_calibration, utc_time_text(),
                                                                 operation, file, written_ids,
                                                                 eeprom_saved));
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
                                              const std::uint16_t (&user_ids)[4])
{
    RecordedCalibration found;
    const auto take = [&](const std::string& line) {
        const std::vector<std::string> fields = fields_of(line);
        if (!fields_match(fields, device_word, user_ids)) {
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
    found.unreadable =
        read_state_lines_from_end("vizezoro/calibration.log", LONGEST_LINE, take).failure;
    return found;
}

std::string recorded_chip_text(std::uint16_t device_word, const std::uint16_t (&user_ids)[4])
{
    return "a chip with device ID " + hex4(device_word) + " and user IDs " + hex4(user_ids[0]) +
           " " + hex4(user_ids[1]) + " " + hex4(user_ids[2]) + " " + hex4(user_ids[3]);
}

std::string recorded_origin(const RecordedValue& value)
{
    if (value.operation == "program") {
        return value.time + ", programmed from " + value.file;
    }
    if (value.operation == "erase") {
        return value.time + ", --erase";
    }
    return value.time + ", " + value.operation;
}
