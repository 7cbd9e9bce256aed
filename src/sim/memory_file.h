// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulated chip's memory file, kept the way a chip keeps its memory: for one run at a
// time, and never half written.
//
// A run claims the file with an exclusive lock (flock) that it holds until it ends, or until
// the chip leaves a socket whose chip changes, as a claimed port is held: a second run on the
// same file is refused at once, with a message, rather than left to wait for a run that may
// sit at a prompt for an hour. The file is written whole, to a temporary file in the same
// folder that is then renamed over it, so a run killed at any moment leaves either the old
// contents or the new. The lock goes with the contents: the temporary file is locked before
// the rename makes it the memory file, and a run that got its lock on a file that was
// replaced meanwhile tries again.
#pragma once

#include "os/text_file.h"
#include "sim/chip_memory.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace sim {

// Reads what `fd` holds, at most `limit` + 1 bytes: one more than allowed tells a file that is
// too large. False, with `error` the errno, when a read fails.
bool read_bounded(int fd, std::size_t limit, std::string& text, int& error);

enum class Claim {
    taken,
    in_use, // another run holds the file
    failed,
};

class MemoryFile {
public:
    // `label` names the file in the messages ("VIZEZORO_SIM_MEMORY file"), `role` in a refusal
    // to read it as the run's input (see OutputFile). Both live as long as the object.
    MemoryFile(const char* label, const char* role) : label_(label), role_(role) {}
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Claims the file at `path` and reads it into `memory`. A symbolic link at `path` is
    // followed, and stays: the file it leads to is the one read, locked and replaced. A file that
    // is not there yet is created at once with `memory` as it stands (a factory-fresh chip), so
    // that there is a file to hold the lock on. Not `taken`, with `error` naming the file and the
    // cause, when the file is held by another run (`in_use`), is not a regular file, is larger
    // than MEMORY_FILE_LIMIT, cannot be read or created, or is not a valid memory file; nothing
    // is written then. A claim after release() starts afresh with another file, or the same.
    Claim claim(const std::string& path, ChipMemory& memory, std::string& error);

    // Writes `memory` whole over the file. 0, or the errno of the failure, after which the
    // file holds what it held before. Async-signal-safe. Does nothing once the file has been
    // refused as the run's input (it is the hex file too) or released.
    int save(const ChipMemory& memory);

    // Gives up the claim: the lock goes, nothing more is written.
    void release();

    const std::string& path() const { return path_; }
    // How the messages name the file, as given to the constructor.
    const char* label() const { return label_; }

private:
    int write_temporary(const ChipMemory& memory);
    int create(const ChipMemory& memory);
    void hold(int fd);

    const char* label_;
    const char* role_;
    std::string path_;
    std::string temporary_path_;
    int fd_ = -1; // the claimed file, locked
    mode_t mode_ = 0644;
    bool keep_mode_ = false; // the file's own permissions, once there was a file
    OutputFile output_;
    char text_[MEMORY_FILE_CAPACITY] = {};
};

} // namespace sim
