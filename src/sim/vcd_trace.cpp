// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/vcd_trace.h"

#include "sim/sim_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

const char* const LINE_NAMES[TRACE_LINES] = {"clock",    "data_out", "direction",
                                             "supply_1", "supply_2", "data_in"};
// One-character identifiers, one a line: Clock, Out, Direction, P (VPP switch),
// V (VDD switch), In.
const char LINE_IDS[TRACE_LINES] = {'C', 'O', 'D', 'P', 'V', 'I'};

} // namespace

VcdTrace::~VcdTrace() { close(last_time_); }

bool VcdTrace::open(const std::string& path, const bool (&levels)[TRACE_LINES], std::string& error)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot create VIZEZORO_SIM_TRACE file " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    struct stat info {};
    if (fstat(fd_, &info) == 0) {
        truncate_pending_ = S_ISREG(info.st_mode);
        output_.role = "VIZEZORO_SIM_TRACE";
        output_.device = info.st_dev;
        output_.inode = info.st_ino;
        register_output_file(&output_);
    }
    add("$version vizezoro simulated programmer $end\n");
    add("$timescale 1 ns $end\n");
    add("$scope module noppp $end\n");
    for (int i = 0; i < TRACE_LINES; ++i) {
        add("$var wire 1 ");
        add(LINE_IDS[i]);
        add(' ');
        add(LINE_NAMES[i]);
        add(" $end\n");
    }
    add("$upscope $end\n");
    add("$enddefinitions $end\n");
    add("#0\n$dumpvars\n");
    for (int i = 0; i < TRACE_LINES; ++i) {
        levels_[i] = levels[i];
        add(levels[i] ? '1' : '0');
        add(LINE_IDS[i]);
        add('\n');
    }
    add("$end\n");
    last_time_ = 0;
    return true;
}

void VcdTrace::record(std::uint64_t t, const bool (&levels)[TRACE_LINES])
{
    if (fd_ < 0) {
        return;
    }
    bool stamped = false;
    for (int i = 0; i < TRACE_LINES; ++i) {
        if (levels[i] == levels_[i]) {
            continue;
        }
        if (!stamped && t != last_time_) {
            add_time(t);
        }
        stamped = true;
        levels_[i] = levels[i];
        add(levels[i] ? '1' : '0');
        add(LINE_IDS[i]);
        add('\n');
    }
}

void VcdTrace::close(std::uint64_t end_t)
{
    if (fd_ < 0) {
        return;
    }
    if (end_t > last_time_) {
        add_time(end_t);
    }
    flush();
    unregister_output_file(&output_);
    if (::close(fd_) != 0 && write_error_ == 0 && output_.refused_as_input == 0) {
        write_error_ = errno;
    }
    fd_ = -1;
}

int VcdTrace::take_write_error()
{
    if (write_error_ == 0 || write_error_taken_) {
        return 0;
    }
    write_error_taken_ = true;
    return write_error_;
}

void VcdTrace::flush()
{
    if (write_error_ == 0 && output_.refused_as_input == 0) {
        if (truncate_pending_ && ftruncate(fd_, 0) != 0) {
            write_error_ = errno;
        }
        truncate_pending_ = false;
        if (write_error_ == 0 && !fd_write_all(fd_, buffer_, used_)) {
            write_error_ = errno;
        }
    }
    used_ = 0;
}

void VcdTrace::add(const char* text)
{
    while (*text != '\0') {
        add(*text++);
    }
}

void VcdTrace::add(char c)
{
    if (used_ == sizeof buffer_) {
        flush();
    }
    buffer_[used_++] = c;
}

void VcdTrace::add_time(std::uint64_t t)
{
    char digits[24];
    TextBuffer stamp(digits, sizeof digits);
    stamp.add('#');
    stamp.add_decimal(t);
    stamp.add('\n');
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        add(digits[i]);
    }
    last_time_ = t;
}

} // namespace sim
