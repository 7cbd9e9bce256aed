// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer's pins on GPIO lines, through the Linux GPIO character device (v2 ioctls):
// for a machine without a parallel port, a Raspberry Pi's header say. Each line change sets
// the pins to the levels a parallel port would give them, so that nothing above it knows the
// difference.
#pragma once

#include <string>

// The device node that a chip's name in VIZEZORO_PORT=gpio:NAME means: a path as it is,
// a bare name (gpiochip0) under /dev.
std::string gpio_chip_path(const char* name);

// Requests the six lines that VIZEZORO_GPIO_LINES names on the chip at `path`, in one request
// whose outputs start at the levels of a board switched off, and installs the backend; the
// lines are given back on every way out, after the programmer has been switched off. A
// wiring that is not whole, a program with extra rights, or a chip or line that cannot be
// had ends the process with status 1 and a message that names the cause and the fix, before
// any line is requested.
void open_gpio_port(const char* path);
