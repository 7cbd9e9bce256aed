// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Which port backend the program runs on: the one --port or VIZEZORO_PORT names.
#pragma once

#include <string>

// Opens the backend that `choice` names (nullptr or "": the default port; a path: that ppdev
// device; "direct"; "gpio:CHIP": GPIO lines of that chip; "gpio:sim": GPIO lines of a
// simulated chip on the simulated programmer; "sim": the simulated programmer) and installs
// it as the port service. A backend that cannot be opened, or a choice that names none, ends the
// process with status 1 and a message on standard error that names the device, the cause and the
// fix, before anything else happens.
void open_port(const char* choice);

// True when `choice` (not nullptr) names a backend, one that may still fail to open.
bool names_a_port(const char* choice);

// open_port with the value of VIZEZORO_PORT.
void open_port_from_environment();

// The port of a production run (--repeat, --serial-at, --log), which runs each chip in a
// process of its own. A real port is opened once, here, and each chip's process uses it; an
// FTDI adapter is opened here and closed again, then opened by each chip's process, as USB
// devices are not shared across processes; a simulated programmer is only checked here and opened
// in each chip's process (and in each look at the socket), as its chip's state lives in its memory
// file: each process then starts from what the last one left, as a real chip would be found.
// `choice` as open_port takes it (nullptr: VIZEZORO_PORT's).
void open_port_for_production(const char* choice);
// In a chip's process: opens the simulated programmer or the adapter where
// open_port_for_production left it to the chip's process; nothing otherwise.
void open_port_in_chip_process();
// Whether each chip's process opens the port itself.
bool port_opened_in_chip_process();
// In a process that only looks at the socket: the simulated programmer's closing line left
// out when it would say only that all went well; nothing on another port.
void look_quietly_in_chip_process();
// True on the simulated programmer of a production run without a socket file: its socket
// holds what it held at the start for good, and a wait for a change never ends.
bool simulated_socket_never_changes();
// The port's name for the log: the choice, or "default".
std::string port_name(const char* choice);
