// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --make-serial-file: a file of serial number records, one for each chip of a series, which
// --serial-file takes (and the chip maker's production tool too), so that each station can be
// given its own part of one series. No chip and no port: it only writes the file.
#include "image/sqtp_file.h"
#include "os/fd_write.h"
#include "os/file_write.h"
#include "os/printable.h"
#include "os/process.h"
#include "run/operations/operations.h"
#include "run/production/serial_numbers.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& text)
{
    const std::string line = "vizezoro: " + text + "\n";
    fd_write_all(STDERR_FILENO, line.data(), line.size());
    leave_process(1);
}

std::string number_text(std::uint64_t number, unsigned digits)
{
    char text[48];
    std::snprintf(text, sizeof text, "%llu (0x%0*llX)", static_cast<unsigned long long>(number),
                  int(digits), static_cast<unsigned long long>(number));
    return text;
}

} // namespace

void run_make_serial_file(const CommandLine& line)
{
    const SerialOptions& serial = *line.serial;
    const std::uint64_t first = *serial.first;
    const std::uint64_t count = *line.count;
    SqtpArea area = SqtpArea::user_ids;
    unsigned bytes = CHIP_USER_IDS;
    if (serial.place != SerialPlace::ids) {
        area = serial.place == SerialPlace::retlw ? SqtpArea::program : SqtpArea::eeprom;
        bytes = serial.bytes;
    }
    const std::string shown = printable(line.file);
    OutputTarget target;
    std::string error;
    if (!prepare_output(line.file, target, error)) {
        fail("cannot write " + shown + ": " + printable(error));
    }
    // A serial file that stands there may have records used already: written over, they would
    // be given again.
    if (target.exists) {
        fail(shown + " exists already; a serial file is never written over");
    }
    if (!write_output(target, make_sqtp(area, serial.address, bytes, first, count), false, error)) {
        fail("cannot write " + shown + ": " + printable(error));
    }
    if (target.stream_fd < 0) {
        const unsigned digits = serial.place == SerialPlace::ids ? 4 : 2 * bytes;
        const std::string text = "Made " + shown + ": " + std::to_string(count) +
                                 (count == 1 ? " serial number, " : " serial numbers, ") +
                                 number_text(first, digits) + " to " +
                                 number_text(first + count - 1, digits) + ", into " +
                                 serial_place_text(serial) + ".\n";
        fd_write_all(STDOUT_FILENO, text.data(), text.size());
    }
    leave_process(0);
}
