// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/socket_file.h"

#include "sim/memory_file.h"
#include "sim/sim_options.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The fault in the socket file's `text`, or "" when it says what the socket holds; `folder`
// (with its final slash) is where the file stands.
std::string parse_line(const std::string& text, const std::string& folder, SocketContents& contents)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (is_blank(text[begin]) || is_line_end(text[begin]))) {
        ++begin;
    }
    while (end > begin && (is_blank(text[end - 1]) || is_line_end(text[end - 1]))) {
        --end;
    }
    if (begin == end) {
        return "it is empty";
    }
    const std::string line = text.substr(begin, end - begin);
    if (line.find('\0') != std::string::npos) {
        return "it is not text";
    }
    if (line.find_first_of("\r\n") != std::string::npos) {
        return "it holds more than one line";
    }
    std::size_t kind_end = 0;
    while (kind_end < line.size() && !is_blank(line[kind_end])) {
        ++kind_end;
    }
    std::size_t path_begin = kind_end;
    while (path_begin < line.size() && is_blank(line[path_begin])) {
        ++path_begin;
    }
    const std::string kind = line.substr(0, kind_end);
    std::string path = line.substr(path_begin);
    SocketContents read;
    if (!parse_chip_kind(kind, read.chip, read.other_device_id)) {
        return "\"" + kind + "\" is not a chip";
    }
    if (read.chip != SimChipKind::none && read.chip != SimChipKind::stuck_low) {
        if (path.empty()) {
            return "\"" + kind + "\" needs its memory file after it";
        }
        read.memory_path = path[0] == '/' ? path : folder + path;
    }
    if (read.chip != SimChipKind::other) {
        read.other_device_id = 0;
    }
    contents = read;
    return "";
}

} // namespace

bool read_socket_file(const std::string& path, SocketContents& contents, std::string& error)
{
    const std::string name = "VIZEZORO_SIM_SOCKET file " + path;
    // Not blocking: a named pipe is refused below, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    struct stat found {};
    if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
        const bool directory = S_ISDIR(found.st_mode);
        close(fd);
        error = "cannot read " + name + ": " +
                (directory ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    std::string text;
    int read_error = 0;
    const bool read_whole = read_bounded(fd, SOCKET_FILE_LIMIT, text, read_error);
    close(fd);
    if (!read_whole) {
        error = "cannot read " + name + ": " + std::strerror(read_error);
        return false;
    }
    std::string fault;
    if (text.size() > SOCKET_FILE_LIMIT) {
        fault = "it is larger than a socket's one line can be (more than " +
                std::to_string(SOCKET_FILE_LIMIT) + " bytes)";
    } else {
        // The folder with its final slash, or nothing for a file named in the working folder.
        const std::size_t slash = path.rfind('/');
        fault =
            parse_line(text, slash == std::string::npos ? "" : path.substr(0, slash + 1), contents);
    }
    if (fault.empty()) {
        return true;
    }
    error = name + ": " + fault +
            ": write one line, none for an empty socket or a chip and its memory file such as "
            "\"12F629 chip.hex\", the chip " +
            CHIP_KINDS;
    return false;
}

} // namespace sim
