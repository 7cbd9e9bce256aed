// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Port-access service: the only way the program reaches the programmer's lines.
//
// The line driver hands every line change to the backend as the board's functions (VPP, VDD,
// clock, data out, data direction) after the change, and asks for the data input's level.
// A backend may queue the changes; it flushes them, in order, before every pause that it
// cannot time itself and before it answers a sample, so that the chip protocol's timing
// holds wherever the changes travel (a register write each, a GPIO ioctl each, or a USB
// transfer for many). Samples may be requested ahead and taken later, in order: a backend
// that can (the FTDI's synchronous bit-bang mode gives one sample for each byte it writes)
// takes them all with one flush.
#pragma once

#include <cstdint>

// The board's functions, as the line driver sets them (true = on, high, sending).
struct BoardLevels {
    bool vpp_on = false;   // the programming voltage on MCLR
    bool vdd_on = false;   // the chip's supply
    bool clock = false;    // the clock line high
    bool data_out = false; // the PC's data output high
    bool sending = true;   // the PC drives the data line; false: the chip may

    bool operator==(const BoardLevels&) const = default;
};

// A board switched off, as the line driver leaves it before and after every step: both
// supplies off, clock and data low, the direction "send".
constexpr BoardLevels BOARD_OFF{};

// The line (or, for the direction, the pair of lines) that one line operation changes.
enum class BoardLine : std::uint8_t { clock, data_out, direction, vpp, vdd };

// One line operation: what it changed, and every level after it. A change may repeat the
// levels before it (a data_low while data is low): it is still one change on the wire.
struct LineChange {
    BoardLine line;
    BoardLevels levels;
};

class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual void change(const LineChange& change) = 0;
    // Asks for the data input's level once every change before it has reached the pins.
    virtual void request_sample() = 0;
    // The oldest sample requested and not yet taken (true = pin high), flushing what it needs.
    virtual bool take_sample() = 0;
    // Every change queued reaches the pins before this returns.
    virtual void flush() {}
    // True when the backend takes the pause into its own queue, timed at the pins; false
    // leaves it to the caller, after a flush.
    virtual bool pause_in_queue(std::uint64_t /*ns*/) { return false; }
    // Forgets the changes queued and not yet sent: an ending must never send the rest of a
    // command it cut short (a Begin Programming followed at once by the supplies going off).
    virtual void discard() {}
};

// A backend whose every change and sample reaches the pins at once, in call order: nothing
// is queued, and each change takes as long as the hardware takes, which is part of the
// protocol's timing.
class ImmediatePort : public PortBackend {
public:
    void request_sample() final;
    bool take_sample() final;
    // The data input's level now.
    virtual bool sample_now() = 0;

private:
    static constexpr unsigned SAMPLES = 64;
    bool samples_[SAMPLES] = {};
    unsigned first_ = 0;
    unsigned count_ = 0;
};

void port_change(const LineChange& change);
void port_request_sample();
bool port_take_sample();
// A sample asked for and taken: the data input's level now.
bool port_read_data_in();
void port_flush();
// Waits `ns` after every change so far has reached the pins: in the backend's queue where it
// can, else a flush and a pause of the clock.
void port_pause(std::uint64_t ns);
// See PortBackend::discard.
void port_discard_queued();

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
// The thing held for is started: the hold ends with the next access (a line change or a
// sample; a flush or a pause is none), whose line change marks that it is over, and an
// interrupt that came meanwhile runs when that access returns. A backend that queues has then
// sent nothing of what followed the hold's start, or all of it, the pause included: the
// ending drops what it still holds (port_discard_queued).
void port_release_interrupts_at_next_access();

// Notes an interrupt that has to wait; the port service runs it, outside any backend call,
// as soon as the access is over: through the process service's run_deferred_ending, or
// through `hook` once one is set (tests watch the moment with it; nullptr goes back).
void port_defer_interrupt();
void port_set_interrupt_hook(void (*hook)());
