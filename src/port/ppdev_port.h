// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The parallel port through the Linux ppdev driver (/dev/parportN).
#pragma once

// Opens the ppdev device at `path`, claims the port for the whole run (released on every way
// out), gives up any extra rights and installs the backend. With extra rights nothing but a
// ppdev device is opened. Ends the process with status 1 and a message that names the
// device, the cause and the fix when the port cannot be had.
void open_ppdev_port(const char* path);
