#include "run/calibration_record.h"

#include "platform/console.h"
#include "platform/state_file.h"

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

// A file name may hold any byte but the slash and NUL; the record is one line a run.
std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return out;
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

} // namespace

std::string calibration_record_path()
{
    const std::string folder = user_state_folder();
    return folder.empty() ? "" : folder + "/vizezoro/calibration.log";
}

std::string calibration_record_line(const ChipCalibration& chip, const std::string& time,
                                    const char* operation, const std::string& file,
                                    const std::uint16_t* written_ids, bool eeprom_kept)
{
    std::string line =
        time + " device=" + hex4(chip.device_word) + " osccal=" + hex4(chip.osccal_read);
    if (chip.osccal_word != chip.osccal_read) {
        line += " written=" + hex4(chip.osccal_word);
    }
    // As read: --bandgap changes only the bits written back.
    line += " bandgap=" + std::to_string(chip.config_word >> 12 & 3u);
    line += " " + ids_field("ids=", chip.user_ids);
    if (written_ids != nullptr) {
        line += " " + ids_field("new_ids=", written_ids);
    }
    line += " config=" + hex4(chip.config_word);
    if (eeprom_kept) {
        line += " eeprom=kept";
    }
    line += std::string(" op=") + operation;
    if (!file.empty()) {
        line += " file=" + printable(file);
    }
    return line;
}

void record_calibration(const char* operation, const std::string& file,
                        const std::uint16_t (&written_ids)[4], bool eeprom_kept)
{
    const std::string path = calibration_record_path();
    const std::string failure =
        path.empty()
            ? "neither XDG_STATE_HOME nor HOME names a folder for it"
            : append_line_synced(path, calibration_record_line(chip_calibration, utc_time_text(),
                                                               operation, file, written_ids,
                                                               eeprom_kept));
    if (!failure.empty()) {
        console_print("Warning: the calibration record cannot be written (%s); the lines above "
                      "are the only record of this chip's calibration.\r\n",
                      failure.c_str());
    }
}

bool calibration_record_matches(const std::string& line, std::uint16_t device_word,
                                const std::uint16_t (&user_ids)[4])
{
    const std::string device = "device=" + hex4(device_word);
    const std::string ids = ids_field("ids=", user_ids);
    const std::string new_ids = ids_field("new_ids=", user_ids);
    bool device_matches = false;
    bool ids_match = false;
    for (const std::string& field : fields_of(line)) {
        device_matches = device_matches || field == device;
        ids_match = ids_match || field == ids || field == new_ids;
    }
    return device_matches && ids_match;
}

std::optional<std::string> find_calibration_record(std::uint16_t device_word,
                                                   const std::uint16_t (&user_ids)[4])
{
    const std::string path = calibration_record_path();
    std::string content;
    if (path.empty() || !read_state_file(path, content)) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (calibration_record_matches(line, device_word, user_ids)) {
            found = line;
        }
    }
    return found;
}
