// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The port the program takes when VIZEZORO_PORT names none.
#pragma once

// /dev/parport0 through ppdev if that node exists, else direct register access if the process
// may have it; else ends the process with status 1 and a message that says what to do,
// VIZEZORO_PORT=sim for a dry run included.
void open_default_port();
