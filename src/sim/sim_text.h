// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Text output for the simulator's diagnostics, trace and memory file.
//
// These run on the per-access path and in finish(), which a signal handler may call: no
// stdio, no allocation, no locks. Text is formatted by hand into a fixed buffer and handed
// to write().
#pragma once

#include "os/fd_write.h"

#include <cstddef>
#include <cstdint>

namespace sim {

class TextBuffer {
public:
    TextBuffer(char* storage, std::size_t capacity) : data_(storage), capacity_(capacity) {}

    void add(const char* text);
    void add(char c);
    void add_decimal(std::uint64_t value);
    // Upper-case hexadecimal with exactly `digits` digits.
    void add_hex(std::uint32_t value, int digits);
    // Nanoseconds as seconds with 6 decimals, truncated to the microsecond.
    void add_seconds(std::uint64_t ns);
    // What an errno means, as strerror says it in English, without strerror's buffer.
    void add_error(int error);

    // Adds '\n', in place of the last character when the buffer is full.
    void end_line();

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    char* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// The "sim: " lines on the diagnostics descriptor, and the count of violations.
class Diagnostics {
public:
    explicit Diagnostics(int fd) : fd_(fd), line_(storage_, sizeof storage_) {}

    // Starts "sim: violation: "; the caller adds what went wrong, then calls
    // end_violation with the time it happened (nanoseconds of simulated time).
    TextBuffer& begin_violation();
    void end_violation(std::uint64_t t);
    void violation(std::uint64_t t, const char* what);

    // Starts a "sim: " line of another kind; end_line() ends and writes it.
    TextBuffer& begin_line();
    void end_line();

    unsigned violations() const { return violations_; }

private:
    int fd_;
    unsigned violations_ = 0;
    char storage_[256];
    TextBuffer line_;
};

} // namespace sim
