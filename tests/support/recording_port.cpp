// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/recording_port.h"

#include "link/port_lines.h"
#include "os/timing.h"
#include "port/direct_port.h"

#include <iomanip>

std::ostream& operator<<(std::ostream& out, const PortAccess& access)
{
    switch (access.kind) {
    case PortAccess::write8:
        out << "w8 ";
        break;
    case PortAccess::write16:
        out << "w16 ";
        break;
    case PortAccess::read8:
        out << "r8 ";
        break;
    case PortAccess::delay:
        return out << "pause " << access.value << " ns";
    }
    return out << std::hex << "0x" << access.address << "=0x" << std::setw(2) << std::setfill('0')
               << access.value << std::dec;
}

PortAccess pause_of(std::uint16_t n)
{
    const std::uint64_t ns = n == 0 ? SHORTEST_PAUSE_NS : std::uint64_t{n} * PAUSE_NS_PER_MS;
    return {PortAccess::delay, 0, ns};
}

RecordingPort::RecordingPort()
{
    line_levels = BOARD_OFF;
    install_port_backend(this);
    install_clock(this);
}

RecordingPort::RecordingPort(ImmediatePort& port, Clock& clock) : RecordingPort()
{
    forward_port = &port;
    forward_clock = &clock;
}

RecordingPort::~RecordingPort()
{
    install_port_backend(nullptr);
    install_clock(nullptr);
}

void RecordingPort::record(const PortAccess& access)
{
    log.push_back(access);
    if (on_access) {
        on_access(access);
    }
}

// Each access is logged at the address where the PC's first port has the register, as the
// hardware sees it; the change it came from goes on to the simulated programmer as it is.
void RecordingPort::write_byte(PortRegister reg, std::uint8_t value)
{
    record(w8(direct_port_address(reg), value));
}

void RecordingPort::write_word(PortRegister reg, std::uint16_t value)
{
    record(w16(direct_port_address(reg), value));
}

void RecordingPort::change(const LineChange& change)
{
    ParallelPortBackend::change(change);
    if (forward_port != nullptr) {
        forward_port->change(change);
    }
}

std::uint8_t RecordingPort::read_byte(PortRegister reg)
{
    const std::uint8_t value =
        forward_port != nullptr ? status_register(forward_port->sample_now()) : status();
    record(r8(direct_port_address(reg), value));
    return value;
}

std::uint64_t RecordingPort::now_ns()
{
    return forward_clock != nullptr ? forward_clock->now_ns() : now;
}

void RecordingPort::wait_until(std::uint64_t deadline_ns)
{
    record({PortAccess::delay, 0, deadline_ns - now_ns()});
    if (forward_clock != nullptr) {
        forward_clock->wait_until(deadline_ns);
    } else {
        now = deadline_ns;
    }
}
