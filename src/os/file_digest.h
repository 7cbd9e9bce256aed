// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// File service: the SHA-256 of a file, which names the very file a chip was programmed from.
#pragma once

#include <string>

// The SHA-256 of the contents of the regular file at `path`, as 64 lower-case hexadecimal
// digits (what sha256sum prints). Empty when the file cannot be opened, is not a regular file
// (a pipe would be read away, a device never end) or cannot be read to its end; `failure`
// then says why ("No such file or directory", "not a regular file", ...).
std::string file_sha256(const std::string& path, std::string& failure);
