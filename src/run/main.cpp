// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// vizezoro: programs a chip of the PIC12F629 family (image/chip_table.h) on a NOPPP-style
// parallel-port programmer from an Intel HEX file, saving and restoring the chip's factory
// calibration; reads, verifies, blank-checks, erases and shows the chip.
#include "chip/identify_chip.h"
#include "link/pauses.h"
#include "link/port_lines.h"
#include "link/power.h"
#include "os/console.h"
#include "os/process.h"
#include "os/scheduling.h"
#include "port/port.h"
#include "run/command_line.h"
#include "run/operation_table.h"
#include "run/port_choice.h"

namespace {

// A signal (Ctrl-C, a closed terminal, kill) can come at any moment of a run; the chip must
// not stay powered, whatever step was running.
void switch_off_on_signal()
{
    if (lines_touched()) {
        // What a backend still holds of the step the signal cut short is dropped, not sent:
        // the rest of a Begin Programming followed at once by the supplies going off would
        // leave a cell half written.
        port_discard_queued();
        programmer_off();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not become the port or a file.
    open_closed_standard_streams();
    // Help, version and usage errors are answered before the port is opened, so that they
    // work on a machine without one.
    const CommandLine line = parse_command_line(argc, argv);
    // An operation that only writes a file needs no programmer.
    if (!operation_row(line.operation).uses_port) {
        operation_row(line.operation).run(line);
    }
    // The port comes next: when it cannot be had, nothing is printed or asked.
    if (line.production()) {
        open_port_for_production(line.port ? line.port->c_str() : nullptr);
    } else if (line.port) {
        open_port(line.port->c_str());
    } else {
        open_port_from_environment();
    }
    console_open();
    switch_off_on_every_way_out();
    install_signal_endings(switch_off_on_signal, "\r\nAborting\r\n");
    if (line.fast) {
        use_timing(fast_timing());
    }
    // After the port is open and any extra rights of a setuid installation are given up: the
    // priority is the operator's own to have. A port each chip's process opens itself is not
    // open yet: those processes take it.
    if (!port_opened_in_chip_process()) {
        hold_real_time_priority();
    }
    chip_choice = {line.chip, operation_erases(line.operation)};

    operation_row(line.operation).run(line);
    leave_process(1);
}
