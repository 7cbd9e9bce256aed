// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/fake_os_trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void trace(const char* format, ...)
{
    char line[300];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A trace line is one short system call; one that does not fit is a fault of the test.
    if (length < 0 || std::size_t(length) >= sizeof line ||
        write(STDERR_FILENO, line, std::size_t(length)) < 0) {
        std::abort();
    }
}

int fail_with(const char* call, int error)
{
    trace("%s: %s\n", call, strerrorname_np(error));
    errno = error;
    return -1;
}
