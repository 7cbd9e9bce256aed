// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A simulated ppdev device in front of the simulated programmer, for VIZEZORO_PORT=ppdev:sim:
// the ppdev backend runs on it exactly as on /dev/parportN, through the same system calls.
//
// The device answers the ppdev driver's ioctls (exclusive use, claim, mode, release) and holds
// the data and control registers of a PC parallel port in compatibility mode: each register
// write is one access of the simulated board, the register's bits reaching the connector's
// pins as a PC port wires them, and each status read samples pin 11 into the Busy bit,
// inverted. A run on it has the timing, trace and chip of the same run on VIZEZORO_PORT=sim.
#pragma once

// Starts the simulated programmer (see start_simulated_programmer) and routes the port
// system calls on the returned path to the simulated device; every other path and descriptor
// goes to the system as before.
const char* attach_simulated_parport();
