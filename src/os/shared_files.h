// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Files that several programs share (a serial file, a production log): an exclusive lock
// for the few moments one of them changes it, a small file read whole, and lines appended
// whole; and the open of a regular file that each of them, and the file hashed for a
// production run, goes through.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// An exclusive lock on the file at `path` (created, mode 0644 less the umask, where it does
// not exist; never through a symbolic link), held until the object goes. Another program
// that locks it waits meanwhile.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // False, with `error`, when the file cannot be made or locked.
    bool take(const std::string& path, std::string& error);

private:
    int fd_ = -1;
};

// Opens the file at `path` with `flags` (O_CLOEXEC and O_NOCTTY added, and `mode` for a file
// that O_CREAT makes) where it is a regular file: its descriptor. A named pipe in its place
// is refused, not waited on for a writer, as is every other kind of file. Else -1, with
// `error_number` the system's reason, or 0 for a file that is there but not a regular one.
int open_regular_file(const std::string& path, int flags, int& error_number, mode_t mode = 0);

// Reads the regular file at `path` whole, at most `limit` bytes. False when it cannot be read
// (`absent` is set when there is nothing at the path), with `error` saying why.
bool read_small_file(const std::string& path, std::size_t limit, std::string& contents,
                     bool& absent, std::string& error);

// Opens the file at `path` for appending (made, mode 0644 less the umask, where it does not
// exist; never through a symbolic link; nothing but a regular file): its descriptor, or -1
// with `error`.
int open_for_appending(const std::string& path, std::string& error);

// Appends `line` and a line end to the file open at `fd`, whole or not at all, under an
// exclusive lock (so that programs sharing the file take turns), and has it on the disk
// before it returns: it starts on a line of its own, and a write cut short (a full disk) is
// taken back. False, with `error`, when it could not be.
bool append_line_whole(int fd, const std::string& line, std::string& error);
