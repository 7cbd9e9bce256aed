// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/simulator.h"

#include "os/process.h"
#include "port/connector_pins.h"
#include "sim/chip_memory.h"
#include "sim/memory_file.h"
#include "sim/pic_chip.h"
#include "sim/sim_text.h"
#include "sim/socket_file.h"
#include "sim/vcd_trace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace sim;

namespace {

// An ISA-speed port access takes about a microsecond; in virtual time every access takes
// exactly that.
constexpr std::uint64_t ACCESS_NS = 1000;

constexpr std::uint16_t DEVICE_ID_12F629 = 0x0F82;
constexpr std::uint16_t DEVICE_ID_12F675 = 0x0FC4;
constexpr std::uint16_t DEVICE_ID_16F630 = 0x10C7;
constexpr std::uint16_t DEVICE_ID_16F676 = 0x10E3;

// A chip's memory file as the messages name it, and as a refusal to read it as the run's
// input names it, when a socket file says which one it is.
const char* const SOCKET_MEMORY_LABEL = "VIZEZORO_SIM_SOCKET memory file";
const char* const SOCKET_MEMORY_ROLE = "the VIZEZORO_SIM_SOCKET memory file";

std::uint16_t device_id_of(SimChipKind kind, std::uint16_t other_device_id)
{
    switch (kind) {
    case SimChipKind::pic12f629:
        return DEVICE_ID_12F629;
    case SimChipKind::pic12f675:
        return DEVICE_ID_12F675;
    case SimChipKind::pic16f630:
        return DEVICE_ID_16F630;
    case SimChipKind::pic16f676:
        return DEVICE_ID_16F676;
    case SimChipKind::other:
        return other_device_id;
    case SimChipKind::none:
        return ERASED_WORD; // what a read of the floating line returns
    case SimChipKind::stuck_low:
        break;
    }
    return 0;
}

// The chip in the socket at start; with a socket file, none until the file has been read.
SimChipKind first_chip(const SimOptions& options)
{
    return options.socket_path.empty() ? options.chip : SimChipKind::none;
}

bool supplied(const ConnectorPins& levels) { return !levels.supply_1 || !levels.supply_2; }

} // namespace

// The board's lines as the program drives them: each change gives the pins their levels in
// one access, each sample reads pin 11 in one, as a parallel port's register access would.
class SimPort final : public ImmediatePort {
public:
    explicit SimPort(SimBench& bench) : bench_(bench) {}
    void change(const LineChange& change) override;
    bool sample_now() override;

private:
    SimBench& bench_;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint64_t& now) : now_(now) {}
    std::uint64_t now_ns() override { return now_; }
    void wait_until(std::uint64_t deadline_ns) override
    {
        if (deadline_ns > now_) {
            now_ = deadline_ns;
        }
    }

private:
    std::uint64_t& now_;
};

struct SimBench {
    explicit SimBench(const SimOptions& options);

    bool has_chip() const
    {
        return chip_kind != SimChipKind::none && chip_kind != SimChipKind::stuck_low;
    }
    std::uint64_t current_time();
    // Lets the chip finish what its time allows; a bulk erase or a write that is over is
    // saved at once.
    void settle(std::uint64_t t);
    void save_memory();
    // "cannot write <label> <path>: <cause>"
    void report_write_error(const char* label, const std::string& path, int error);
    // The time of a port access; in virtual time the access then takes its microsecond.
    std::uint64_t access_time();
    void apply(std::uint64_t t, const ConnectorPins& after);
    bool read_pin_11();
    bool pc_drives(const ConnectorPins& levels) const;
    bool data_line() const;
    bool pin_11() const;
    // Whether the supplies that the pins switch reach the chip.
    bool both_switches_work() const { return !options.board.vpp_dead && !options.board.vdd_dead; }
    bool vpp_reaches_chip(const ConnectorPins& levels) const;
    bool vdd_reaches_chip(const ConnectorPins& levels) const;
    void trace_levels(bool (&levels)[TRACE_LINES]) const;
    void finish();

    // The socket file: read at a power-up; the chip in the socket leaves it and another one
    // goes in when the file says another thing than the socket holds.
    void read_socket();
    // Puts the chip of `contents` in the empty socket. A memory file that cannot be claimed
    // leaves the socket empty: at start, but for one in use, that is the run's error; else one
    // "sim: " line tells it.
    void insert_chip(const SocketContents& contents, bool at_start);
    // The chip leaves the socket: its memory is saved and its file let go.
    void remove_chip();
    // A "sim: " line about the socket, unless it is the one told last.
    void report_socket(const std::string& text);

    const SimOptions options;
    std::string error;
    Diagnostics diagnostics;
    ChipMemory memory = factory_memory();
    ChipFaults faults;
    // The chip in the socket, and its memory file as named (empty: its memory is not kept).
    SimChipKind chip_kind = first_chip(options);
    std::string memory_path = options.socket_path.empty() ? options.memory_path : "";
    PicChip chip;
    VcdTrace trace;
    SimPort port{*this};
    std::uint64_t now = 0; // virtual time
    VirtualClock virtual_clock{now};
    std::uint64_t origin = 0; // real time at construction, in realtime mode
    ConnectorPins pins = PINS_AT_REST;
    bool contention = false;
    volatile std::sig_atomic_t finished = 0;
    // The closing line only when it tells something (close_quietly).
    bool quiet_close = false;
    bool memory_error_reported = false;
    MemoryFile memory_file{
        options.socket_path.empty() ? "VIZEZORO_SIM_MEMORY file" : SOCKET_MEMORY_LABEL,
        options.socket_path.empty() ? "VIZEZORO_SIM_MEMORY" : SOCKET_MEMORY_ROLE};
    // What the socket file said when a chip went in last (an empty socket when none could),
    // and the last fault told about it.
    SocketContents in_socket;
    std::string socket_report;
};

SimBench::SimBench(const SimOptions& given)
    : options(given), diagnostics(given.diagnostics_fd),
      chip(memory, device_id_of(first_chip(given), given.other_device_id), faults, diagnostics)
{
    for (const SimFaultCell& cell : options.faults) {
        if (cell.space == SimSpace::eeprom) {
            faults.eeprom[cell.address & (EEPROM_BYTES - 1)] = true;
        } else if (cell.address >= 0x2000) {
            faults.configuration_space[cell.address & 0x7] = true;
        } else {
            faults.program[cell.address & (PROGRAM_WORDS - 1)] = true;
        }
    }
    if (options.realtime) {
        origin = real_clock().now_ns();
    }
    if (!options.socket_path.empty()) {
        SocketContents contents;
        if (!read_socket_file(options.socket_path, contents, error)) {
            return;
        }
        insert_chip(contents, true);
        if (!error.empty()) {
            return;
        }
    } else if (has_chip() && !memory_path.empty() &&
               memory_file.claim(memory_path, memory, error) != Claim::taken) {
        return;
    }
    if (!options.trace_path.empty()) {
        bool levels[TRACE_LINES];
        trace_levels(levels);
        trace.open(options.trace_path, levels, error);
    }
}

std::uint64_t SimBench::current_time()
{
    return options.realtime ? real_clock().now_ns() - origin : now;
}

void SimBench::settle(std::uint64_t t)
{
    chip.settle(t);
    if (chip.take_memory_change()) {
        save_memory();
    }
}

// The memory file holds what the chip holds after its last bulk erase or write, or at the
// end: a run killed after the erase leaves an erased chip, and one killed after the
// calibration went back leaves it back, as the real one would be.
void SimBench::save_memory()
{
    if (!has_chip() || memory_path.empty() || !error.empty()) {
        return;
    }
    const int fault = memory_file.save(memory);
    // Saved after every write, a full disk would fill the diagnostics with one line a word:
    // the first failure says it, and the run ends with status 1 whatever follows.
    if (fault != 0 && !memory_error_reported) {
        memory_error_reported = true;
        report_write_error(memory_file.label(), memory_path, fault);
    }
}

// The run goes on (the chip does not care), but it will not end with status 0.
void SimBench::report_write_error(const char* label, const std::string& path, int fault)
{
    TextBuffer& line = diagnostics.begin_line();
    line.add("cannot write ");
    line.add(label);
    line.add(' ');
    line.add(path.c_str());
    line.add(": ");
    line.add_error(fault);
    diagnostics.end_line();
    mark_run_failed();
}

std::uint64_t SimBench::access_time()
{
    if (options.realtime) {
        return real_clock().now_ns() - origin;
    }
    const std::uint64_t t = now;
    now += ACCESS_NS;
    return t;
}

// The data line is a wired AND of the PC's drive (only while the direction is "send" and
// pin 14 is wired), the chip's drive (only while it answers a read) and the pull-up; without
// the pull-up a line that nobody drives reads low. A dead chip holds it low.
bool SimBench::pc_drives(const ConnectorPins& levels) const
{
    return !levels.direction && !options.board.data_out_open;
}

bool SimBench::data_line() const
{
    if (chip_kind == SimChipKind::stuck_low) {
        return false;
    }
    const bool pc = pc_drives(pins);
    if ((pc && !pins.data_out) || chip.drive() == 0) {
        return false;
    }
    if ((pc && pins.data_out) || chip.drive() == 1) {
        return true;
    }
    return !options.board.no_pull_up;
}

// What the PC reads: the data line, unless pin 11 is open (an open TTL input reads high) or
// shorted to ground.
bool SimBench::pin_11() const
{
    if (options.board.data_in_open) {
        return true;
    }
    return !options.board.data_in_stuck_low && data_line();
}

// With either switch dead the chip never has both supplies, and it is kept out of the game
// entirely: it never enters programming mode and never drives the data line, and the
// program, which switched in the right order, gets no violation for the board's fault.
bool SimBench::vpp_reaches_chip(const ConnectorPins& levels) const
{
    return !levels.supply_1 && both_switches_work();
}

bool SimBench::vdd_reaches_chip(const ConnectorPins& levels) const
{
    return !levels.supply_2 && both_switches_work();
}

void SimBench::trace_levels(bool (&levels)[TRACE_LINES]) const
{
    levels[TRACE_CLOCK] = pins.clock;
    levels[TRACE_DATA_OUT] = pins.data_out;
    levels[TRACE_DIRECTION] = pins.direction;
    levels[TRACE_SUPPLY_1] = pins.supply_1;
    levels[TRACE_SUPPLY_2] = pins.supply_2;
    levels[TRACE_DATA_IN] = pin_11();
}

// One change of the levels at the connector: a register write, or a change of lines. The chip sees
// a supply change first, with the levels the write leaves on clock and data, then a clock edge: a
// write that switches the supply off and moves the clock ends programming mode before the edge, and
// one that switches it on with the clock high powers the chip up with the clock high.
void SimBench::apply(std::uint64_t t, const ConnectorPins& after)
{
    const ConnectorPins before = pins;
    pins = after;
    if (!options.socket_path.empty() && finished == 0 && supplied(after) && !supplied(before)) {
        read_socket();
    }
    if (has_chip()) {
        settle(t);
        const bool line = data_line();
        const bool vpp = vpp_reaches_chip(after);
        const bool vdd = vdd_reaches_chip(after);
        if (vpp != vpp_reaches_chip(before) || vdd != vdd_reaches_chip(before)) {
            chip.supplies_changed(t, vpp, vdd, after.clock, line);
        }
        if (after.clock && !before.clock) {
            chip.clock_rose(t);
        } else if (!after.clock && before.clock) {
            chip.clock_fell(t, line);
        }
        const bool against =
            pc_drives(after) && chip.drive() >= 0 && (chip.drive() == 1) != after.data_out;
        if (against && !contention) {
            diagnostics.violation(t, "the PC and the chip drive the data line against each other");
        }
        contention = against;
    }
    if (trace.is_open()) {
        bool levels[TRACE_LINES];
        trace_levels(levels);
        trace.record(t, levels);
        if (const int fault = trace.take_write_error()) {
            report_write_error("VIZEZORO_SIM_TRACE file", options.trace_path, fault);
        }
    }
}

bool SimBench::read_pin_11()
{
    const std::uint64_t t = access_time();
    if (has_chip()) {
        settle(t);
    }
    return pin_11();
}

void SimPort::change(const LineChange& change)
{
    const std::uint64_t t = bench_.access_time();
    bench_.apply(t, connector_pins(change.levels));
}

bool SimPort::sample_now() { return bench_.read_pin_11(); }

void SimBench::read_socket()
{
    SocketContents contents;
    std::string fault;
    if (!read_socket_file(options.socket_path, contents, fault)) {
        remove_chip();
        report_socket(fault + "; the socket is taken as empty");
        return;
    }
    // The chip that is in stays in: its file is neither read nor locked again.
    if (contents == in_socket) {
        socket_report.clear();
        return;
    }
    remove_chip();
    insert_chip(contents, false);
}

// The socket is empty, and a signal may end the run at any moment: the chip counts as in
// only once its memory file is held.
void SimBench::insert_chip(const SocketContents& contents, bool at_start)
{
    memory = factory_memory();
    memory_error_reported = false;
    if (contents.holds_memory()) {
        std::string fault;
        const Claim claim = memory_file.claim(contents.memory_path, memory, fault);
        if (claim == Claim::in_use) {
            report_socket(std::string(memory_file.label()) + " " + contents.memory_path +
                          " is in use: another run of the simulated programmer holds this "
                          "chip; the socket is taken as empty until that run lets it go");
            return;
        }
        if (claim != Claim::taken) {
            if (at_start) {
                error = fault;
            } else {
                report_socket(fault + "; the socket is taken as empty");
            }
            return;
        }
    }
    memory_path = contents.memory_path;
    chip.reseat(device_id_of(contents.chip, contents.other_device_id));
    chip_kind = contents.chip;
    in_socket = contents;
    socket_report.clear();
}

// Both supplies are off: no programming cycle runs, the memory is what the chip holds.
void SimBench::remove_chip()
{
    save_memory();
    chip_kind = SimChipKind::none;
    memory_file.release();
    memory_path.clear();
    chip.reseat(device_id_of(SimChipKind::none, 0));
    in_socket = SocketContents{};
}

void SimBench::report_socket(const std::string& text)
{
    if (text == socket_report) {
        return;
    }
    socket_report = text;
    const std::string line = "sim: " + text + "\n";
    fd_write_all(options.diagnostics_fd, line.data(), line.size());
}

void SimBench::finish()
{
    if (finished != 0) {
        return;
    }
    finished = 1;
    if (has_chip()) {
        chip.complete_cycle();
    }
    const std::uint64_t end = current_time();
    trace.close(end);
    if (const int fault = trace.take_write_error()) {
        report_write_error("VIZEZORO_SIM_TRACE file", options.trace_path, fault);
    }
    save_memory();
    memory_file.release();
    const bool supplies_on = !pins.supply_1 || !pins.supply_2;
    if (quiet_close && diagnostics.violations() == 0 && !supplies_on) {
        return;
    }
    TextBuffer& line = diagnostics.begin_line();
    line.add_decimal(diagnostics.violations());
    line.add(" violations, ");
    line.add_seconds(end);
    line.add(" s simulated, supplies ");
    line.add(supplies_on ? "on" : "off");
    diagnostics.end_line();
}

SimulatedProgrammer::SimulatedProgrammer(const SimOptions& options)
    : bench_(std::make_unique<SimBench>(options))
{
}

SimulatedProgrammer::~SimulatedProgrammer() = default;

const std::string& SimulatedProgrammer::error() const { return bench_->error; }

ImmediatePort& SimulatedProgrammer::port() { return bench_->port; }

void SimulatedProgrammer::write_pins(const ConnectorPins& levels)
{
    const std::uint64_t t = bench_->access_time();
    bench_->apply(t, levels);
}

bool SimulatedProgrammer::read_pin_11() { return bench_->read_pin_11(); }

bool SimulatedProgrammer::sample_pin_11()
{
    if (bench_->has_chip()) {
        bench_->settle(bench_->current_time());
    }
    return bench_->pin_11();
}

void SimulatedProgrammer::claim_pins(const ConnectorPins& levels)
{
    if (levels != bench_->pins) {
        bench_->apply(bench_->current_time(), levels);
    }
}

Clock& SimulatedProgrammer::clock()
{
    if (bench_->options.realtime) {
        return real_clock();
    }
    return bench_->virtual_clock;
}

std::uint16_t SimulatedProgrammer::program_word(unsigned address)
{
    bench_->settle(bench_->current_time());
    return bench_->memory.program[address % PROGRAM_WORDS];
}

std::uint16_t SimulatedProgrammer::user_id(unsigned index)
{
    bench_->settle(bench_->current_time());
    return bench_->memory.user_id[index % USER_ID_WORDS];
}

std::uint16_t SimulatedProgrammer::configuration_word()
{
    bench_->settle(bench_->current_time());
    return bench_->memory.configuration;
}

std::uint8_t SimulatedProgrammer::eeprom_byte(unsigned index)
{
    bench_->settle(bench_->current_time());
    return bench_->memory.eeprom[index % EEPROM_BYTES];
}

std::uint16_t SimulatedProgrammer::device_id() const { return bench_->chip.device_id(); }

bool SimulatedProgrammer::in_programming_mode() const { return bench_->chip.in_programming_mode(); }

bool SimulatedProgrammer::any_supply_on() const
{
    const ConnectorPins& pins = bench_->pins;
    return !pins.supply_1 || !pins.supply_2;
}

unsigned SimulatedProgrammer::violation_count() const { return bench_->diagnostics.violations(); }

std::uint64_t SimulatedProgrammer::elapsed_ns() { return bench_->current_time(); }

void SimulatedProgrammer::finish() { bench_->finish(); }

void SimulatedProgrammer::close_quietly() { bench_->quiet_close = true; }

namespace {

SimulatedProgrammer* the_simulator = nullptr;

void finish_simulator()
{
    if (the_simulator != nullptr) {
        the_simulator->finish();
    }
}

[[noreturn]] void refuse(const std::string& error)
{
    const std::string line = "vizezoro: " + error + "\n";
    fd_write_all(2, line.data(), line.size());
    leave_process(1);
}

} // namespace

SimulatedProgrammer& start_simulated_programmer()
{
    if (the_simulator != nullptr) {
        return *the_simulator;
    }
    SimOptions options;
    std::string error;
    if (!parse_sim_options_from_environment(options, error)) {
        refuse(error);
    }
    // Lives until the process ends: the leaving hooks and a signal handler may reach it.
    auto* simulator = new SimulatedProgrammer(options);
    if (!simulator->error().empty()) {
        refuse(simulator->error());
    }
    the_simulator = simulator;
    install_clock(&simulator->clock());
    at_leaving(finish_simulator);
    // A return from main passes by the leaving hooks; the chip is saved then too.
    std::atexit(finish_simulator);
    return *simulator;
}

void open_simulated_programmer() { install_port_backend(&start_simulated_programmer().port()); }

void check_simulated_programmer_options()
{
    SimOptions options;
    std::string error;
    if (!parse_sim_options_from_environment(options, error)) {
        refuse(error);
    }
}
