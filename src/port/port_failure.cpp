// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/port_failure.h"

#include "os/fd_write.h"
#include "os/process.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void port_open_failed(const char* format, ...)
{
    char local[1024] = "vizezoro: ";
    const std::size_t prefix = std::strlen(local);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(local + prefix, sizeof local - prefix, format, args);
    va_end(args);
    // A message with a long path in it is written whole, its line end included.
    char* message = local;
    if (length > 0 && prefix + std::size_t(length) >= sizeof local) {
        message = static_cast<char*>(std::malloc(prefix + std::size_t(length) + 1));
        if (message != nullptr) {
            std::memcpy(message, local, prefix);
            std::vsnprintf(message + prefix, std::size_t(length) + 1, format, again);
        } else {
            message = local;
            local[sizeof local - 2] = '\n';
        }
    }
    va_end(again);
    fd_write_all(STDERR_FILENO, message, std::strlen(message));
    note_failure_text(message, true);
    leave_process(1);
}
