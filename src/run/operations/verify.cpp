// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --verify: the chip against a hex file, at exactly the locations the program run would
// write from it, and the chip's CRC-32 and checksum; nothing is written.
#include "chip/read_configuration_space.h"
#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "os/console.h"
#include "os/printable.h"
#include "os/process.h"
#include "run/intake.h"
#include "run/keep_eeprom.h"
#include "run/operations/chip_reading.h"
#include "run/operations/operations.h"
#include "run/session.h"
#include "run/summary.h"

#include <cstdio>
#include <string>

namespace {

// Differences printed one a line; the rest are counted.
constexpr int SHOWN_DIFFERENCES = 10;

class Differences {
public:
    void compare(const char* format, unsigned address, unsigned chip, unsigned file)
    {
        if (chip == file) {
            return;
        }
        if (count_++ < SHOWN_DIFFERENCES) {
            char text[96];
            std::snprintf(text, sizeof text, format, address, chip, file);
            console_print("Differs at %s\r\n", text);
        }
    }
    int count() const { return count_; }

private:
    int count_ = 0;
};

// What the program run writes at 0x3FF: the calibration it keeps, unless the command line
// names another. Without --osccal the chip's own word is not compared.
bool osccal_to_compare(const CommandLine& line, std::uint16_t& word)
{
    switch (line.osccal) {
    case OsccalSource::chip:
        return false;
    case OsccalSource::value:
        word = line.osccal_value;
        return true;
    case OsccalSource::file:
        if (!image_program_word_brought(OSCCAL_ADDRESS)) {
            console_print("--osccal file: %s brings no word for 0x3FF to compare with.\r\n",
                          printable(line.file).c_str());
            leave_process(1);
        }
        word = image_program_word(OSCCAL_ADDRESS);
        return true;
    }
    return false;
}

[[noreturn]] void refuse_protected(const CommandLine& line, const char* area)
{
    leave_chip();
    console_print("%s: it reads as zeros and cannot be compared with %s.\r\n", area,
                  printable(line.file).c_str());
    end_session(line, 1);
}

} // namespace

void run_verify(const CommandLine& line)
{
    const char* path = line.file.c_str();
    const std::string shown = printable(line.file);
    open_session();
    take_in_hex_file(path);
    // The word compared is the one the program run would write: --config's, or the file's.
    // It is chosen before the other file's EEPROM is read, as by the program run.
    choose_configuration_word(line, path);
    // The EEPROM compared is the one the program run would write: --eeprom-from's bytes, or
    // none with --keep-eeprom, which writes the chip's own back.
    if (line.eeprom_from) {
        take_eeprom_from(*line.eeprom_from);
    }

    std::uint16_t osccal = 0;
    const bool compare_osccal = osccal_to_compare(line, osccal);
    bool compares_program = compare_osccal;
    for (std::size_t k = 0; k < OSCCAL_ADDRESS; ++k) {
        compares_program = compares_program || image_program_word_brought(k);
    }
    bool compares_eeprom = false;
    for (std::size_t i = 0; i < CHIP_EEPROM_BYTES && !line.keep_eeprom; ++i) {
        compares_eeprom = compares_eeprom || image_eeprom_byte_brought(i);
    }

    reach_chip(line);
    Differences differences;
    const ConfigurationSpace space = read_configuration_space();
    if (compares_program && program_memory_protected(space.config)) {
        refuse_protected(line, "Program memory is code protected");
    }
    if (compares_eeprom && data_memory_protected(space.config)) {
        refuse_protected(line, "Data EEPROM is read protected");
    }
    // Both areas whole, not only as far as the file reaches: the chip's CRC-32 covers them.
    // The EEPROM that --keep-eeprom keeps is neither compared nor counted, and not read.
    const ChipContents chip = read_chip_areas(space, !line.keep_eeprom);
    leave_chip();

    for (std::size_t k = 0; k < OSCCAL_ADDRESS && chip.has_program; ++k) {
        if (image_program_word_brought(k)) {
            differences.compare("program 0x%04X: chip %04X, file %04X", unsigned(k),
                                chip.program[k], image_program_word(k));
        }
    }
    if (compare_osccal) {
        differences.compare(line.osccal == OsccalSource::value
                                ? "program 0x%04X: chip %04X, --osccal %04X"
                                : "program 0x%04X: chip %04X, file %04X",
                            OSCCAL_ADDRESS, chip.program[OSCCAL_ADDRESS], osccal);
    }
    // Every user ID is written: one the file does not bring as 0.
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        differences.compare("user ID 0x%04X: chip %04X, file %04X", unsigned(USER_ID_ADDRESS + k),
                            space.user_ids[k], image_userid_word(k));
    }
    // The word as the program run leaves it, protection bits included, with the chip's own
    // bandgap bits on both sides.
    const unsigned bandgap = space.config & CONFIG_BANDGAP_BITS;
    differences.compare("configuration 0x%04X: chip %04X, file %04X", CONFIG_ADDRESS,
                        (space.config & CONFIG_IMAGE_BITS) | bandgap,
                        (configuration_word() & CONFIG_IMAGE_BITS) | bandgap);
    for (std::size_t i = 0; i < CHIP_EEPROM_BYTES && chip.has_eeprom; ++i) {
        if (image_eeprom_byte_brought(i)) {
            differences.compare(line.eeprom_from ? "EEPROM 0x%02X: chip %02X, --eeprom-from %02X"
                                                 : "EEPROM 0x%02X: chip %02X, file %02X",
                                unsigned(i), chip.eeprom[i], memory_image.eeprom_bytes[i]);
        }
    }

    const int count = differences.count();
    if (count > SHOWN_DIFFERENCES) {
        console_print("... and %d more\r\n", count - SHOWN_DIFFERENCES);
    }
    // The same CRC-32 as the program run's summary shows for the file, over the same scope.
    const CrcScope scope = line.keep_eeprom ? CrcScope::without_eeprom : CrcScope::whole_chip;
    console_print("Chip CRC-32: %s%s\r\n", chip_crc_text(chip, scope).c_str(),
                  chip_crc32(chip, scope) && line.keep_eeprom ? CRC_WITHOUT_EEPROM_NOTE : "");
    // The checksum leaves the EEPROM out whatever the scope.
    console_print("Chip checksum: %s\r\n", chip_checksum_text(chip).c_str());
    if (count == 0) {
        console_print(line.keep_eeprom ? "Chip matches %s, its data EEPROM aside (--keep-eeprom "
                                         "keeps the chip's own).\r\n"
                                       : "Chip matches %s.\r\n",
                      shown.c_str());
        end_session(line, 0);
    }
    console_print(count == 1 ? "Chip does not match %s: %d difference.\r\n"
                             : "Chip does not match %s: %d differences.\r\n",
                  shown.c_str(), count);
    end_session(line, 1);
}
