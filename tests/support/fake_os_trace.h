// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What the fakes of the operating system's calls (the port and GPIO opening tests) say they
// were asked, one line a call on standard error, where a death test compares it whole.
#pragma once

// One line of the trace, printf-style; written at once, as the process may end right after.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Traces "CALL: ERRNAME", sets errno and returns -1, as a refused system call does.
int fail_with(const char* call, int error);
