// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// File service: a file read as text, line by line.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

enum class TextFileFault {
    none,
    cannot_open, // the open itself failed (no such file, no permission, ...)
    not_regular, // a directory, a device, a pipe: nothing a file name should give
    output_file, // a file that this run writes (see register_output_file)
    read_error,  // the file opened, and a read failed before its end
};

// Text reading: a line ends at a line feed, at a carriage return that no line feed follows,
// or at carriage returns that one follows (so LF, CRLF and CR-only files all read alike, and
// the carriage returns are never part of a line); a Ctrl-Z (0x1A) ends the file: nothing at
// or after it is read. The end of the file is told apart from a failed read.
struct TextFile {
    std::FILE* stream = nullptr;
    bool ended = false;
    unsigned pending_line_ends = 0; // lone carriage returns read ahead, each an empty line
    TextFileFault fault = TextFileFault::none;
    int error = 0;                     // errno of the fault, where there is one
    const char* output_role = nullptr; // for output_file: what the run writes there
};

// False, with `fault` set, when the file cannot be opened or is not a regular file that the
// run only reads.
bool text_file_open(TextFile& file, const char* path);

// Reads the characters up to and including the next newline, but no more than `limit`, into
// `line`, which must hold `limit` + 1 characters; the line is terminated. Returns the number
// of characters stored (0 when nothing was left to read, and when a read failed: the fault
// then says so, and a line that the failure cut short is not given). A line may hold NUL
// characters, so callers use the count, not the terminator.
std::size_t text_file_read_line(TextFile& file, char* line, std::size_t limit);

// What went wrong, as a phrase that can follow "Cannot read file <path>: ".
const char* text_file_cause(const TextFile& file);

void text_file_close(TextFile& file);

// A path's folder ("." for a bare name, "/" for a name in the root) and its last name.
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts split_path(const std::string& path);

// The names of the regular files in `folder` (symbolic links followed) whose names end in
// `suffix`, in either case, sorted, for a message that points the operator to the files that
// are there. False, with `error` set to the errno, when the folder cannot be listed.
bool files_in_folder_ending_in(const char* folder, const char* suffix,
                               std::vector<std::string>& names, int& error);

// A file that the run writes while it goes (the simulated programmer's trace and memory
// file). The operator names those and the hex file alike, and the same file named twice
// would be overwritten by the run that reads it: text_file_open refuses to read a registered
// file and sets `refused_as_input`, after which its writer must leave it alone.
struct OutputFile {
    const char* role = nullptr; // how the operator named it, e.g. "VIZEZORO_SIM_TRACE"
    dev_t device = 0;           // the file as the writer holds it now
    ino_t inode = 0;
    volatile std::sig_atomic_t refused_as_input = 0;
};

// The writer keeps `file` alive and its identity current until it unregisters it.
void register_output_file(OutputFile* file);
void unregister_output_file(OutputFile* file);

// The role of the registered output file that is this file, or nullptr: a file that the
// operator asks the run to write must not be one that the run writes already.
const char* output_file_role(dev_t device, ino_t inode);
