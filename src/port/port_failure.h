// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// How opening a port backend fails: one message, then the end of the process.
#pragma once

// Writes "vizezoro: " and the formatted text, whole, to standard error and ends the process
// with status 1 (the leaving hooks release whatever was taken already).
[[noreturn]] void port_open_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
