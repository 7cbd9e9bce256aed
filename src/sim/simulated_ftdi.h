// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A simulated FTDI adapter in front of the simulated programmer, for VIZEZORO_PORT=ftdi:sim:
// the FTDI backend runs on it exactly as on an adapter, through the same library calls.
//
// One FT232R (0403:6001, serial VZSIM001) is on the bus, wired to the simulated board pin by
// pin as VIZEZORO_FTDI_LINES describes the board's wiring, through an inverting buffer where
// the wiring marks a pin with '!'. In synchronous bit-bang mode each byte written samples the
// eight pins and then sets the outputs, in one access of the simulated board (a byte period,
// as a register access of the simulated port takes); each exchange of bytes is one USB
// transfer and takes its latency besides, VIZEZORO_SIM_USB_LATENCY microseconds (1000 unless
// set). VIZEZORO_SIM_USB_UNPLUG=N pulls the adapter out at the start of transfer N (1 the
// first): that transfer and every call after it fail as on an adapter that is gone.
#pragma once

// Starts the simulated programmer (see start_simulated_programmer) and routes the library's
// calls to the simulated adapter. A bad value of either variable ends the process with
// status 1 and a message that names it.
void attach_simulated_ftdi();
