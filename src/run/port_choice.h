// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Which port backend the program runs on: the one --port or VIZEZORO_PORT names.
#pragma once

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
