// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/sim_text.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sim {

void TextBuffer::add(const char* text)
{
    while (*text != '\0') {
        add(*text++);
    }
}

// A line that does not fit is cut short rather than overrun: the buffers are sized for the
// longest text the simulator writes.
void TextBuffer::add(char c)
{
    if (size_ < capacity_) {
        data_[size_++] = c;
    }
}

void TextBuffer::end_line()
{
    if (size_ == capacity_ && size_ > 0) {
        --size_;
    }
    add('\n');
}

void TextBuffer::add_decimal(std::uint64_t value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        add(digits[--count]);
    }
}

void TextBuffer::add_hex(std::uint32_t value, int digits)
{
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        add(HEX_DIGITS[(value >> shift) & 0xF]);
    }
}

void TextBuffer::add_seconds(std::uint64_t ns)
{
    add_decimal(ns / 1000000000u);
    add('.');
    const std::uint64_t micros = ns % 1000000000u / 1000u;
    for (std::uint64_t scale = 100000; scale != 0; scale /= 10) {
        add(char('0' + micros / scale % 10));
    }
}

void TextBuffer::add_error(int error)
{
    // strerrordesc_np reads a constant table: no locale, no allocation, safe in finish().
    const char* description = strerrordesc_np(error);
    if (description != nullptr) {
        add(description);
    } else {
        add("errno ");
        add_decimal(unsigned(error));
    }
}

TextBuffer& Diagnostics::begin_violation()
{
    line_.clear();
    line_.add("sim: violation: ");
    return line_;
}

void Diagnostics::end_violation(std::uint64_t t)
{
    ++violations_;
    line_.add(", at ");
    line_.add_seconds(t);
    line_.add(" s");
    end_line();
}

void Diagnostics::violation(std::uint64_t t, const char* what)
{
    begin_violation().add(what);
    end_violation(t);
}

TextBuffer& Diagnostics::begin_line()
{
    line_.clear();
    line_.add("sim: ");
    return line_;
}

void Diagnostics::end_line()
{
    line_.end_line();
    fd_write_all(fd_, line_.data(), line_.size());
}

} // namespace sim
