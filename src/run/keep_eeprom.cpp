// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/keep_eeprom.h"

#include "chip/chip_calibration.h"
#include "chip/read_eeprom.h"
#include "chip/step_helpers.h"
#include "chip/write_back_eeprom.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "os/console.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/state_file.h"
#include "run/calibration/record.h"
#include "run/intake.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string saved_name; // in the record's folder
std::size_t put_aside = 0;
std::string saved_path;
// The bytes as read before the erase, for the leaving step: written there without touching
// anything that could be in the middle of a change.
std::uint8_t kept[CHIP_EEPROM_BYTES];
volatile std::sig_atomic_t bytes_back = -1;

void write_back_kept_eeprom() { bytes_back = int(write_back_eeprom(kept, CHIP_EEPROM_BYTES)); }

[[noreturn]] void refuse(const std::string& why)
{
    console_print_failure("%s Nothing has been erased or written.\r\n", why.c_str());
    programmer_off();
    leave_process(1);
}

} // namespace

void take_eeprom_from(const std::string& path)
{
    // The image is the one record of the run: the run's file waits aside while the other is
    // read.
    static MemoryImage run_file;
    run_file = memory_image;
    put_aside = image_eeprom_bytes_brought();
    take_in_hex_file(path.c_str());
    if (image_eeprom_bytes_brought() == 0) {
        console_print("--eeprom-from: %s brings no data EEPROM bytes (at 0x4200 and above, as "
                      "--keep-eeprom saves them). The chip has not been touched.\r\n",
                      printable(path).c_str());
        leave_process(1);
    }
    static MemoryImage eeprom_file;
    eeprom_file = memory_image;
    memory_image = run_file;
    image_take_eeprom_of(eeprom_file);
}

std::size_t eeprom_bytes_put_aside() { return put_aside; }

void choose_kept_eeprom_file()
{
    const std::string folder = user_state_folder();
    if (folder.empty()) {
        console_print("--keep-eeprom saves the chip's data EEPROM before the erase, and neither "
                      "XDG_STATE_HOME nor HOME names a folder for it: set one of them. The chip "
                      "has not been touched.\r\n");
        leave_process(1);
    }
    // The time and the process make the name: no two runs, on one board or on several, give
    // the same one, and the names sort by when the chip was read.
    char stamp[32] = "unknown-time";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    }
    saved_name = std::string("eeprom-") + stamp + "-" + std::to_string(getpid()) + ".hex";
    saved_path = folder + "/" + RECORD_FOLDER + "/" + saved_name;
}

const std::string& kept_eeprom_path() { return saved_path; }

std::string kept_eeprom_folder()
{
    const std::string folder = user_state_folder();
    return folder.empty() ? "" : folder + "/" + RECORD_FOLDER;
}

const std::string& kept_eeprom_name() { return saved_name; }

void read_eeprom_to_keep()
{
    // CPD latches when the chip enters programming mode: the configuration word read with the
    // calibration says whether the bytes about to be read are the chip's or zeros.
    if (data_memory_protected(chip_calibration.config_word)) {
        refuse("The chip's data EEPROM is read protected (CPD): it reads as zeros, so "
               "--keep-eeprom cannot keep it.");
    }
    const std::vector<std::uint8_t> bytes = read_eeprom(CHIP_EEPROM_BYTES);
    std::copy(bytes.begin(), bytes.end(), kept);
    image_replace_eeprom(bytes.data(), bytes.size());
    // On the disk before the erase: were the run to end where nothing can write them back (a
    // power cut, a kill), the bytes are still there to give back.
    const std::string failure =
        write_new_state_file(std::string(RECORD_FOLDER) + "/" + saved_name,
                             format_eeprom_hex_file(bytes.data(), bytes.size()));
    if (!failure.empty()) {
        refuse("The chip's data EEPROM cannot be saved before the erase (" + printable(failure) +
               "), so --keep-eeprom cannot keep it.");
    }
}

void arm_kept_eeprom_write_back() { arm_leaving_step(write_back_kept_eeprom); }

void eeprom_restored()
{
    disarm_leaving_step(write_back_kept_eeprom);
    bytes_back = int(CHIP_EEPROM_BYTES);
    release_endings();
}

int kept_eeprom_bytes_back() { return bytes_back; }
