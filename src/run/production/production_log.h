// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The production log (--log): one JSON object per line (JSON Lines), one line per chip run,
// each written whole under a lock and on the disk before the next chip, so that several
// programs may share one log and no line is lost or cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct LogEntry {
    std::string time;                // UTC, ISO 8601: 2026-12-30T17:36:18Z
    std::string port;                // as --port or VIZEZORO_PORT names it; "default" for neither
    std::optional<std::string> chip; // the table's name, "PIC12F629"
    std::optional<std::uint16_t> device_id; // the word at 0x2006 without its revision
    std::optional<unsigned> revision;       // its low five bits
    std::optional<std::uint16_t> osccal;    // the calibration the chip keeps
    std::optional<unsigned> bandgap;        // 0 to 3
    std::optional<std::uint64_t> serial;
    std::string file;
    std::optional<std::string> file_sha256; // null when the file could not be read for it
    std::optional<std::uint32_t> crc32;     // of what the chip was given
    std::optional<std::uint16_t> checksum;  // the same
    std::string result;                     // passed, failed, aborted or refused
    std::optional<std::string> message;     // the failure's text
    double seconds = 0;
};

// `text` as a JSON string, in its quotes; bytes that are no valid UTF-8 as U+FFFD.
std::string json_string(const std::string& text);

// The entry as one line of JSON, without its line end. Text that is no valid UTF-8 (a file
// name may hold any byte) has those bytes as U+FFFD.
std::string log_line(const LogEntry& entry);

// The SHA-256 of the hex file at `path`, for each line of the log. When it cannot be made (the
// file gone or unreadable since it was loaded) the console says so, and the log gives null.
std::optional<std::string> hex_file_digest_for_log(const std::string& path);

// Opens the log at `path` (made where it does not exist), before anything is asked: a log
// that cannot be written must not be found out after the first chip. Ends the process with a
// message and status 1 when it cannot be opened.
void open_production_log(const std::string& path);

// Appends the entry's line. When it cannot be written, says so and returns false: the loop
// then programs no further chip, as its log would miss it.
bool write_log_entry(const LogEntry& entry);
