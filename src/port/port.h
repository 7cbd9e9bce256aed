// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Port-access service: the only way the program reaches the parallel port's registers.
//
// A backend carries each access to the hardware (ppdev, direct I/O) or to the simulated
// programmer. Every access reaches the connector before the call returns, in call order,
// with no buffering or merging: the chip protocol's timing depends on it.
#pragma once

#include <cstdint>

// The registers of a PC parallel port that the programmer uses, numbered by their offset from
// the port's base: where they are found is each backend's own business (an I/O address, a
// ppdev ioctl, the simulated board).
enum class PortRegister : std::uint8_t {
    data = 0,    // D0-D7, pins 2-9
    status = 1,  // the inputs, read only
    control = 2, // the four control lines
};

class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual void write_byte(PortRegister reg, std::uint8_t value) = 0;
    // One 16-bit I/O write: the low byte lands in `reg`, the high byte at the next offset
    // (for the control register, base + 3, which names no register here).
    virtual void write_word(PortRegister reg, std::uint16_t value) = 0;
    virtual std::uint8_t read_byte(PortRegister reg) = 0;
};

void port_write_byte(PortRegister reg, std::uint8_t value);
void port_write_word(PortRegister reg, std::uint16_t value);
std::uint8_t port_read_byte(PortRegister reg);

// Makes `backend` the one that every access goes to; nullptr detaches it. Tests install
// their own backends; the program installs the one that VIZEZORO_PORT chooses. Installing a
// backend also tells the process service when an ending must wait for the port (see
// os/process.h).
void install_port_backend(PortBackend* backend);

// True while an interrupt (a signal that ends the run) must wait: during a backend call,
// which it must not re-enter, and from port_hold_interrupts to the first access after
// port_release_interrupts_at_next_access. A deferred interrupt runs when that access returns.
bool port_interrupts_deferred_now();

// Holds interrupts, between accesses too, from now on: the caller is about to start
// something outside the program (a self-timed write in the chip) that must not be cut short.
// The hold begins before the accesses that start it, as the chip starts on the last clock
// edge of a command and a signal right after that edge must find the hold in place.
void port_hold_interrupts();
// The thing held for is started: the hold ends with the next access, whose line change
// marks that it is over, and an interrupt that came meanwhile runs when that access returns.
void port_release_interrupts_at_next_access();

// Notes an interrupt that has to wait; the port service runs it, outside any backend call,
// as soon as the access is over: through the process service's run_deferred_ending, or
// through `hook` once one is set (tests watch the moment with it; nullptr goes back).
void port_defer_interrupt();
void port_set_interrupt_hook(void (*hook)());
