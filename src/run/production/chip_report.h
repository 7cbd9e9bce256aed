// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What a chip's run, in a process of its own, tells the loop around it: the chip it found,
// its calibration, its serial number, whether it was erased, where a verify failed and
// whether a signal ended it, and the text of its failure. The loop needs it for the chip's line,
// its count and the log, also of a run that ended by a signal or was killed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// In the chip's process: what it says goes to `fd`. The facts known at the end are written
// on every way out (a leaving hook, async-signal-safe); those below at once.
void start_chip_report(int fd);
// The serial number is spent: said at once, so that a chip killed afterwards is logged with it.
void report_serial_number(std::uint64_t number);
// The calibration the chip had, read before the erase and about to be recorded: said at once,
// so that a chip killed in its erase window is logged with what brings it back.
void report_calibration(std::uint16_t osccal, unsigned bandgap);
// The erase is about to begin, and the chip is to get what has the CRC-32 `crc` and the
// checksum `checksum`: from here on a chip that fails is a failed chip, not a refused one.
void report_erase(std::uint32_t crc, std::uint16_t checksum);

// In the loop: what a chip's process said.
struct ChipReport {
    std::optional<std::uint16_t> device_word; // as read at 0x2006, revision bits included
    std::optional<std::uint16_t> osccal;      // the calibration written back
    std::optional<unsigned> bandgap;          // 0 to 3
    std::optional<std::uint64_t> serial;
    std::optional<std::uint32_t> crc;      // of what the chip was to get
    std::optional<std::uint16_t> checksum; // the same
    bool erased = false;
    std::string failed_at; // "program word 0x010", where a verify failed
    bool by_signal = false;
    bool swapped = false; // another chip was found in the socket during the run
    std::string message;  // the failure's or refusal's text, as the run printed it
};

ChipReport parse_chip_report(const std::string& text);
