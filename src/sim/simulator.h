// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulated programmer: a NOPPP board on the parallel port holding a PIC12F629/675 or
// one of the 14-pin PIC16F630/676 of the same programming specification.
//
// It sits behind the port-access service and sees only what the hardware would see: the
// levels of the connector's pins one access at a time and the passing of time, whether the
// program's line changes reach it as a backend of its own, through the GPIO line backend on a
// simulated GPIO chip (see sim/simulated_gpio_chip.h) or through the ppdev backend on a
// simulated parallel port (see sim/simulated_parport.h). It decodes the levels itself,
// so a fault in the line driver or the protocol shows up as a wrong chip state, a
// "sim: violation" line or a failed verify, as on the bench.
//
// The chip's memory file (VIZEZORO_SIM_MEMORY) is claimed for the whole run like a port: a
// second run on the same file is refused at start with a message, it does not wait. The
// file is saved whole after each bulk erase, after each completed write that changed a cell
// and at the end, through a temporary file and a rename, so that it holds what the chip
// holds even after a kill. A memory or trace file
// that cannot be written is reported on a "sim: " line, and the run then ends with status 1.
//
// A socket whose chip changes (VIZEZORO_SIM_SOCKET, for runs where an operator swaps chip
// after chip): a small text file says what the socket holds, in one line, "none" for an empty
// socket or "KIND MEMORYFILE" (KIND as VIZEZORO_SIM_CHIP takes it; MEMORYFILE the chip's
// memory file, a relative path taken from the socket file's folder; "none" and "stuck-low"
// hold nothing and need no file). The file is read at start and again at every power-up: a
// supply switching on while both were off, the one moment a chip can have changed, since
// nobody swaps a chip in a live socket. A test swaps a chip by writing the socket file whole
// (a new file renamed over it) while the programmer is off; a swap while a supply is on is
// seen at the next power-up.
// - A line that says what the socket held already keeps that chip: its memory file is not
//   read or locked again (a production run power-cycles many times per chip).
// - Each chip's memory file is claimed and saved as VIZEZORO_SIM_MEMORY is, while the chip
//   is in the socket; when it leaves (another line at a power-up), its file is saved and its
//   lock given up, so that another run, another simulated board, may take the chip. Until
//   that power-up the chip is still in this socket and its file still locked. Nothing else
//   should write a memory file while its chip is in a socket: the next save replaces it.
// - At start, a socket file that cannot be read or says nothing a socket can hold, or a
//   memory file that could not be used as VIZEZORO_SIM_MEMORY, is refused like a bad option.
// - At a later power-up, the bench goes on as a bench would with a chip it cannot use: the
//   chip that was in leaves (saved), the socket is taken as empty (the data line floats
//   high) and one "sim: " line says why; the same fault is not told again at each power-up
//   while it lasts, and each power-up tries again.
// - A memory file that another run holds, at start or later, is a chip in another socket:
//   not a fault of the options, one "sim: " line, an empty socket until that run lets the
//   chip go.
#pragma once

#include "os/clock.h"
#include "port/connector_pins.h"
#include "port/port.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class SimChipKind {
    pic12f629,
    pic12f675,
    pic16f630,
    pic16f676,
    none,      // empty socket: the data line floats high, nothing is stored
    stuck_low, // dead chip holding the data line low; it ignores everything
    other,     // a 12F629 that answers with SimOptions::other_device_id at 0x2006
};

enum class SimSpace { program, eeprom };

// A cell that refuses every Begin Programming; a bulk erase still sets it to all ones.
// Program space: 0x000-0x3FF and 0x2000-0x2007; EEPROM: 0x00-0x7F.
struct SimFaultCell {
    SimSpace space = SimSpace::program;
    std::uint16_t address = 0;
};

// Faults of the board itself (VIZEZORO_SIM_BOARD); none on a good board.
struct SimBoardFaults {
    bool data_in_open = false;      // pin 11 not wired: it reads high
    bool data_in_stuck_low = false; // pin 11 shorted to ground: it reads low
    bool data_out_open = false;     // pin 14 not wired: the PC never drives the data line
    bool no_pull_up = false;        // a data line nobody drives reads low
    bool vpp_dead = false;          // pin 16 switches nothing
    bool vdd_dead = false;          // pin 2 switches nothing
};

struct SimOptions {
    SimChipKind chip = SimChipKind::pic12f629;
    std::uint16_t other_device_id = 0;
    std::string memory_path; // Intel HEX file of the chip's contents; empty: not kept
    // The socket file (see above); when set, it says the chip and its memory file, and chip,
    // other_device_id and memory_path are not used.
    std::string socket_path;
    std::vector<SimFaultCell> faults;
    SimBoardFaults board;
    std::string trace_path; // VCD trace of the connector pins; empty: none
    bool realtime = false;  // pauses take real time instead of virtual time
    int diagnostics_fd = 2; // where the "sim: " lines go
};

// Reads VIZEZORO_SIM_CHIP, VIZEZORO_SIM_BOARD, VIZEZORO_SIM_MEMORY, VIZEZORO_SIM_SOCKET,
// VIZEZORO_SIM_FAULT, VIZEZORO_SIM_TRACE and VIZEZORO_SIM_REALTIME into `options` (unset or empty
// variables keep the defaults). On a bad value returns false with a text that names the variable,
// the value and what is accepted; likewise for VIZEZORO_SIM_SOCKET given with VIZEZORO_SIM_CHIP
// or VIZEZORO_SIM_MEMORY. The socket file itself is read by the simulated programmer.
bool parse_sim_options_from_environment(SimOptions& options, std::string& error);

struct SimBench;

class SimulatedProgrammer {
public:
    // Claims the memory file (see sim/memory_file.h): reads it when it exists, else creates
    // it holding a factory-fresh chip. A memory file that another run holds, or that is not a
    // regular file, too large, unreadable or malformed, or a trace file that cannot be
    // created, leaves error() non-empty; the chip is then factory fresh and the memory file
    // is not written. With a socket file, that file is read first: one that cannot be read or
    // is malformed leaves error() non-empty, and so does a memory file that it names but for
    // one that another run holds (see above).
    explicit SimulatedProgrammer(const SimOptions& options);
    ~SimulatedProgrammer();
    SimulatedProgrammer(const SimulatedProgrammer&) = delete;
    SimulatedProgrammer& operator=(const SimulatedProgrammer&) = delete;

    const std::string& error() const;

    // The board's lines as a backend: a change or a sample is one access.
    ImmediatePort& port();

    // The connector driven pin by pin, for a backend whose lines reach the pins directly
    // rather than through a port's registers: the same board, chip, timing, trace and
    // diagnostics. Each call is one access, and takes an access's time, as a register
    // access does.
    void write_pins(const ConnectorPins& levels);
    bool read_pin_11();
    // Pin 11 now, without the time of an access: the sample an FTDI adapter takes of its pins
    // as it puts out a byte, in that byte's time.
    bool sample_pin_11();
    // The levels that the lines take when they are claimed: they reach the pins at once,
    // without the time of an access.
    void claim_pins(const ConnectorPins& levels);
    // Virtual: now is the simulated time, wait_until jumps. Realtime: real_clock().
    Clock& clock();

    // The chip as it stands now (a programming cycle whose time is up counts as done).
    std::uint16_t program_word(unsigned address); // 0..0x3FF
    std::uint16_t user_id(unsigned index);        // 0..3
    std::uint16_t configuration_word();           // as stored, bits 9-11 included
    std::uint8_t eeprom_byte(unsigned index);     // 0..127
    // The word at 0x2006; for an empty socket 0x3FFF and for a dead chip 0, what a read of
    // the line gives.
    std::uint16_t device_id() const;
    bool in_programming_mode() const;
    bool any_supply_on() const;
    unsigned violation_count() const;
    // Simulated time since construction, in nanoseconds.
    std::uint64_t elapsed_ns();

    // Completes a programming cycle still running (the chip keeps its supply), closes the
    // trace, writes the memory file back whole (not for an empty socket or a dead chip) and
    // gives up its claim, and prints "sim: <N> violations, <T> s simulated, supplies off|on".
    // Async-signal-safe; a second call does nothing.
    void finish();
    // From now on finish() prints its line only when it has something to tell: a violation,
    // or the supplies left on. For the processes of a production loop that only look at the
    // socket, two a second while a chip is awaited, where a line each would bury the rest.
    void close_quietly();

private:
    std::unique_ptr<SimBench> bench_;
};

// Parses the environment, creates the one simulated programmer of the process, installs it
// as the clock, and registers finish() as a leaving hook; a second call returns the same one.
// A bad option or memory file prints "vizezoro: <error>" on standard error and leaves with
// status 1.
SimulatedProgrammer& start_simulated_programmer();

// start_simulated_programmer, and its port installed as the port backend.
void open_simulated_programmer();

// The environment's options checked as start_simulated_programmer checks them, without
// starting the programmer: for a run that starts it later (in each chip's process of a
// production loop). A bad option ends the process the same way.
void check_simulated_programmer_options();
