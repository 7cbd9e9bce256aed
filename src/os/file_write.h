// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// File service: a file written whole, so that it never holds half of what it should.
#pragma once

#include <string>
#include <sys/types.h>

// Where a file that the operator names goes, found before the long job that makes its
// contents, so that a path that cannot be written is told first and no result is lost to it.
struct OutputTarget {
    // >= 0: the contents go straight to this descriptor: standard output ("-"), /dev/stdout
    // or /dev/fd/N, which the shell opened for the run (a pipe, a terminal, a redirection).
    int stream_fd = -1;
    // Otherwise the file that is replaced: the operator's path, or the file that the symbolic
    // links at that path lead to (the links stay as they are).
    std::string path;
    bool exists = false; // a regular file stands there: its mode and owner are kept
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0; // of the existing file
    ino_t inode = 0;
    // The temporary file beside it, made as the target is found, so that a folder that
    // refuses it is told before the long job; removed on every way out until the rename.
    int temporary_fd = -1;
    std::string temporary_path;
};

// Finds the target of `path` and whether it can be written: its folder exists and may be
// written to, an existing file may be written by the operator (as cp asks), nothing but a
// regular file stands there, and the temporary file can be made beside it (its name made to
// fit the folder's longest name). False, with `error` saying why ("it is a character device",
// "Permission denied", ...), otherwise. /dev/stdout, /dev/fd/N and /proc/self/fd/N name a
// descriptor the run was given: the target is then that descriptor (prepare_stream_output).
bool prepare_output(const std::string& path, OutputTarget& target, std::string& error);

// The same for a descriptor that the process holds open already.
bool prepare_stream_output(int fd, OutputTarget& target, std::string& error);

// The descriptor that /dev/stdout, /dev/fd/N or /proc/self/fd/N names, or -1 for any other
// path.
int descriptor_named_by(const std::string& path);

// Whether the descriptors `a` and `b` lead to the same file (a pipe, a terminal, a file).
bool same_open_file(int a, int b);

// Whether the file or folder at `path` lies in `folder` or below it, their links followed
// where they exist; false when either cannot be told.
bool lies_within(const std::string& path, const std::string& folder);

// Writes `data` to the target. A file goes through the temporary file beside it (created
// afresh, with the mode 0666 less the umask, or the existing file's mode and owner) that is
// flushed to the disk and then renamed over it: until the rename an existing file keeps what it
// held. With `replace` false no file is replaced, not even one that appeared after prepare_output.
// On a failure, and on every way out of the process meanwhile (a signal too), the temporary file is
// removed; `error` says what failed, with the system's reason. The file is made with the process's
// own rights, as every file the operator names.
bool write_output(const OutputTarget& target, const std::string& data, bool replace,
                  std::string& error);

// The file that the chain of symbolic links at `path` leads to (`path` itself when it is no
// link, or when it names nothing yet); a relative link is taken from the link's own folder.
// Empty, with errno set, for a chain that does not end (ELOOP) or cannot be read.
std::string follow_links(const std::string& path);

// The one name of the file that `path` leads to, whatever the way there: its chain of links
// followed (follow_links), then its folder made absolute, with no link, "." or ".." left in
// it. The file itself need not exist yet; its folder must. Empty, with errno set, when the
// chain does not end or the folder cannot be found.
std::string resolved_path(const std::string& path);
