// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Writing to a file descriptor without stdio: nothing buffered, nothing allocated, safe in a
// signal handler.
#pragma once

#include <cstddef>

// Writes all of [data, data + size), resuming after interruptions and partial writes.
// False when the descriptor refuses the rest.
bool fd_write_all(int fd, const char* data, std::size_t size);
