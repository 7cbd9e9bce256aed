// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// VCD trace of the six connector lines of the programmer.
//
// The trace is written on the per-access path and closed from finish(), so it formats by hand
// into a fixed buffer and hands it to write() when the buffer fills.
//
// The file is emptied only when the first buffer is written, not when it is opened: by then
// the hex file has been read, and one that turned out to be the trace file as well has been
// refused and left as it was.
#pragma once

#include "os/text_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// The lines in the order of the trace, each its level at the connector (true = high).
enum TraceLine {
    TRACE_CLOCK,
    TRACE_DATA_OUT,
    TRACE_DIRECTION,
    TRACE_SUPPLY_1,
    TRACE_SUPPLY_2,
    TRACE_DATA_IN,
    TRACE_LINES
};

class VcdTrace {
public:
    VcdTrace() = default;
    ~VcdTrace();
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    // Creates the file and writes the header and the levels at time 0. False, with `error`
    // naming the file and the cause, when the file cannot be created.
    bool open(const std::string& path, const bool (&levels)[TRACE_LINES], std::string& error);
    bool is_open() const { return fd_ >= 0; }

    // The errno of the first write that failed, once: 0 when there is none or it has been
    // taken already. After a failure nothing more is written.
    int take_write_error();
    const std::string& path() const { return path_; }

    // Dumps the lines whose level differs from the last one dumped, at time t (ns).
    void record(std::uint64_t t, const bool (&levels)[TRACE_LINES]);

    // Marks the end time, writes what is buffered and closes the file.
    void close(std::uint64_t end_t);

private:
    void flush();
    void add(const char* text);
    void add(char c);
    void add_time(std::uint64_t t);

    int fd_ = -1;
    std::string path_;
    bool truncate_pending_ = false; // a regular file, still to be emptied
    int write_error_ = 0;
    bool write_error_taken_ = false;
    OutputFile output_;
    bool levels_[TRACE_LINES] = {};
    std::uint64_t last_time_ = 0;
    std::size_t used_ = 0;
    char buffer_[65536];
};

} // namespace sim
