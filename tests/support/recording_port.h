// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A parallel-port backend that records every register access, and a clock that only moves
// when asked to, so that the exact register sequence of a line operation, with the pauses
// between, can be compared with what the hardware must see.
#pragma once

#include "os/clock.h"
#include "port/parallel_port.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

struct PortAccess {
    enum Kind { write8, write16, read8, delay };
    Kind kind;
    std::uint16_t address; // the PC's I/O address of the register (0x378 up); 0 for a pause
    std::uint64_t value;   // the pause's length in ns for a pause
    bool operator==(const PortAccess&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PortAccess& access);

inline PortAccess w8(std::uint16_t address, std::uint8_t value)
{
    return {PortAccess::write8, address, value};
}
inline PortAccess w16(std::uint16_t address, std::uint16_t value)
{
    return {PortAccess::write16, address, value};
}
inline PortAccess r8(std::uint16_t address, std::uint8_t value)
{
    return {PortAccess::read8, address, value};
}

// A pause of whole milliseconds as pause_ms(n) asks the clock for it (n = 0: the shortest).
PortAccess pause_of(std::uint16_t n);

class RecordingPort final : public ParallelPortBackend, public Clock {
public:
    std::vector<PortAccess> log;
    // Answers status reads; by default the Busy bit reads 0 (pin 11 high).
    std::function<std::uint8_t()> status = [] { return std::uint8_t{0x7F}; };
    // Told of every access and pause as it is recorded, when set: a test can write each one
    // into the same stream as the program's output and see which came first.
    std::function<void(const PortAccess&)> on_access;

    void change(const LineChange& change) override;
    void write_byte(PortRegister reg, std::uint8_t value) override;
    void write_word(PortRegister reg, std::uint16_t value) override;
    std::uint8_t read_byte(PortRegister reg) override;
    std::uint64_t now_ns() override;
    void wait_until(std::uint64_t deadline_ns) override;

    // Installs this as the port backend and the clock, and resets the line driver's shadow to
    // its value at process start; uninstalls on destruction.
    RecordingPort();
    // The same, passing every line change, sample and wait on to `port` and `clock` (the
    // simulated programmer), which then answer the samples.
    RecordingPort(ImmediatePort& port, Clock& clock);
    ~RecordingPort() override;

private:
    void record(const PortAccess& access);
    std::uint64_t now = 0;
    ImmediatePort* forward_port = nullptr;
    Clock* forward_clock = nullptr;
};
