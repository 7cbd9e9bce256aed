// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer's pins on an FTDI USB adapter's bit-bang pins (D0-D7 of an FT232R, FT232H,
// FT2232H or FT230X), through libftdi1, in synchronous bit-bang mode: for a laptop without a
// parallel port. VIZEZORO_FTDI_LINES says which adapter pin carries each of the connector's
// pins, in the form of the GPIO wiring ("1=D0,2=D1,14=D2,16=D4,17=D5,11=D3").
//
// Every byte written sets all eight pins at once and, a byte period later, the adapter has
// sampled them for the byte that follows: a line change is one byte, a pause up to a few
// milliseconds is bytes of the same levels, and many changes go in one USB transfer. The
// changes are sent when a sample is wanted or before a longer pause, which the clock then
// times from the moment the transfer has come back, all its bytes on the pins.
#pragma once

#include "port/gpio_lines.h"

#include <cstdint>

// Byte period of the bit-bang clock: the settling time between two line changes.
constexpr std::uint64_t FTDI_BYTE_NS = 1000;

// A pause up to this long goes into the queue as bytes of unchanged levels; a longer one is a
// flush and a wait of the clock.
constexpr std::uint64_t FTDI_PAUSE_IN_QUEUE_NS = 10'000'000;

// VIZEZORO_FTDI_LINES: the GPIO wiring's form, with the adapter's pins D0 to D7 for lines.
extern const WiringForm FTDI_WIRING_FORM;
constexpr unsigned FTDI_ADAPTER_PINS = 8;

// Opens the adapter that `selection` names (what follows "ftdi:" in VIZEZORO_PORT): "" the
// one adapter plugged in, VID:PID in hexadecimal the one of those IDs, a decimal index of at
// most two digits the adapter of that place in the list, anything else a serial number. Sets
// the pins up at the levels of a board switched off and installs the backend; the adapter is
// closed on every way out, after the programmer has been switched off. An adapter that cannot
// be had ends the process with status 1 and a message that names the cause and the fix,
// before any pin is driven; one that stops answering during the run ends it the same way.
void open_ftdi_port(const char* selection);

// Opens the adapter as open_ftdi_port does, with the same refusals, then closes it again and
// installs no backend: for a run whose processes each open it for themselves.
void check_ftdi_port(const char* selection);
