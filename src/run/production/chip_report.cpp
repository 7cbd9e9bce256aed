// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/production/chip_report.h"

#include "chip/chip_calibration.h"
#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "os/fd_write.h"
#include "os/process.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

int report_fd = -1;

// "key=value\n" in one write, built without allocating: the hook may run in a signal handler,
// and a line the loop reads is whole or not there (a pipe takes up to 4 KiB in one piece).
void say(const char* key, const char* value)
{
    static char line[4096];
    std::size_t length = 0;
    for (const char* part : {key, "=", value}) {
        for (const char* c = part; *c != '\0' && length < sizeof line - 1; ++c) {
            line[length++] = *c;
        }
    }
    line[length++] = '\n';
    fd_write_all(report_fd, line, length);
}

void say_hex4(const char* key, unsigned value)
{
    const char digits[] = "0123456789ABCDEF";
    const char text[] = {digits[value >> 12 & 0xFu], digits[value >> 8 & 0xFu],
                         digits[value >> 4 & 0xFu], digits[value & 0xFu], '\0'};
    say(key, text);
}

// The facts known when the chip's run ends, however it ends.
void report_the_end()
{
    const ChipCalibration& chip = chip_calibration;
    if (chip.identified) {
        say_hex4("device", chip.device_word);
    }
    if (chip.calibration_read) {
        say_hex4("osccal", chip.osccal_word);
        const char bandgap[] = {char('0' + bandgap_value(chip.bandgap_bits)), '\0'};
        say("bandgap", bandgap);
    }
    if (failure_location()[0] != '\0') {
        say("failed_at", failure_location());
    }
    if (ending_by_signal()) {
        say("signal", "1");
    }
    if (chip_swapped()) {
        say("swapped", "1");
    }
    if (failure_text()[0] != '\0') {
        say("message", failure_text());
    }
}

} // namespace

void start_chip_report(int fd)
{
    report_fd = fd;
    at_leaving(report_the_end);
}

void report_serial_number(std::uint64_t number)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(number));
    say("serial", text);
}

void report_calibration(std::uint16_t osccal, unsigned bandgap)
{
    say_hex4("osccal", osccal);
    const char value[] = {char('0' + (bandgap & 3u)), '\0'};
    say("bandgap", value);
}

void report_erase(std::uint32_t crc, std::uint16_t checksum)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08X", unsigned(crc));
    say("crc", text);
    say_hex4("checksum", checksum);
    say("erased", "1");
}

ChipReport parse_chip_report(const std::string& text)
{
    ChipReport report;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        try {
            if (key == "device") {
                report.device_word = std::uint16_t(std::stoul(value, nullptr, 16));
            } else if (key == "osccal") {
                report.osccal = std::uint16_t(std::stoul(value, nullptr, 16));
            } else if (key == "bandgap") {
                report.bandgap = unsigned(std::stoul(value));
            } else if (key == "serial") {
                report.serial = std::stoull(value);
            } else if (key == "crc") {
                report.crc = std::uint32_t(std::stoul(value, nullptr, 16));
            } else if (key == "checksum") {
                report.checksum = std::uint16_t(std::stoul(value, nullptr, 16));
            } else if (key == "erased") {
                report.erased = true;
            } else if (key == "failed_at") {
                report.failed_at = value;
            } else if (key == "signal") {
                report.by_signal = true;
            } else if (key == "swapped") {
                report.swapped = true;
            } else if (key == "message") {
                report.message = value;
            }
        } catch (const std::exception&) {
            // A line cut short by a kill: what it would have said is not known.
        }
    }
    return report;
}
