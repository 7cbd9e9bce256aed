// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/production/production_log.h"

#include "os/console.h"
#include "os/file_digest.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/shared_files.h"

#include <cstdio>
#include <string>

namespace {

int log_fd = -1;
std::string log_path;

} // namespace

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            out += text.substr(i, length);
        }
        i += length;
    }
    return out + "\"";
}

namespace {

// "0F83": a word or a checksum in hexadecimal, as a JSON string.
std::string quoted_hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "\"%0*X\"", digits, value);
    return text;
}

template <typename T, typename F> std::string or_null(const std::optional<T>& value, F shown)
{
    return value ? shown(*value) : "null";
}

} // namespace

std::string log_line(const LogEntry& e)
{
    const auto text = [](const std::string& s) { return json_string(s); };
    const auto number = [](auto n) { return std::to_string(n); };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", e.seconds);
    return "{\"time\":" + json_string(e.time) + ",\"port\":" + json_string(e.port) +
           ",\"chip\":" + or_null(e.chip, text) + ",\"device_id\":" +
           or_null(e.device_id, [](std::uint16_t id) { return quoted_hex(id, 4); }) +
           ",\"revision\":" + or_null(e.revision, number) + ",\"osccal\":" +
           or_null(e.osccal, [](std::uint16_t word) { return quoted_hex(word, 4); }) +
           ",\"bandgap\":" + or_null(e.bandgap, number) +
           ",\"serial\":" + or_null(e.serial, number) + ",\"file\":" + json_string(e.file) +
           ",\"file_sha256\":" + or_null(e.file_sha256, text) +
           ",\"crc32\":" + or_null(e.crc32, [](std::uint32_t crc) { return quoted_hex(crc, 8); }) +
           ",\"checksum\":" +
           or_null(e.checksum, [](std::uint16_t sum) { return quoted_hex(sum, 4); }) +
           ",\"result\":" + json_string(e.result) + ",\"message\":" + or_null(e.message, text) +
           ",\"seconds\":" + seconds + "}";
}

std::optional<std::string> hex_file_digest_for_log(const std::string& path)
{
    std::string failure;
    const std::string digest = file_sha256(path, failure);
    if (!digest.empty()) {
        return digest;
    }
    console_print("Warning: the SHA-256 of %s cannot be made (%s): the log gives file_sha256 as "
                  "null.\r\n",
                  printable(path).c_str(), printable(failure).c_str());
    return std::nullopt;
}

void open_production_log(const std::string& path)
{
    std::string error;
    log_fd = open_for_appending(path, error);
    if (log_fd < 0) {
        console_print("The production log %s cannot be written: %s. No chip has been touched.\r\n",
                      printable(path).c_str(), error.c_str());
        leave_process(1);
    }
    log_path = path;
}

bool write_log_entry(const LogEntry& entry)
{
    std::string error;
    if (append_line_whole(log_fd, log_line(entry), error)) {
        return true;
    }
    console_print("The production log %s cannot be written: %s. No further chip is programmed "
                  "without its line.\r\n",
                  printable(log_path).c_str(), error.c_str());
    return false;
}
