// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// File service: the operator's own state files, kept from run to run.
#pragma once

#include <functional>
#include <string>

// The folder for the operator's state files: $XDG_STATE_HOME when it names an absolute path,
// else $HOME/.local/state when HOME does; empty when neither does.
std::string user_state_folder();

// Appends `line` and a newline to the state file `relative` (e.g. "vizezoro/calibration.log")
// in that folder, creating the folders that are missing (mode 0700, each one flushed into its
// parent) and the file (mode 0600), and returns only once the line is on the disk. The line
// is written whole or not at all: it starts on a line of its own when the file does not end
// with a newline, and a write that fails halfway (a full disk) is cut back off. Runs that
// append at once take turns.
//
// The path is walked one folder at a time from $XDG_STATE_HOME, or from $HOME: a symbolic link
// on the way, or a folder or file that is not the process's own, is not followed or written.
// Run by the superuser, it writes nothing below a folder that belongs to another user: the
// file would be the superuser's, in that user's place. Returns an empty text when the line is
// written, else what stopped it.
std::string append_state_line(const std::string& relative, const std::string& line);

// Makes the state file `relative` anew, holding `contents`, walked and checked as for
// append_state_line, with mode 0600: it must not exist yet. Returns only once the file and
// its name are on the disk, with an empty text; else what stopped it, and no file is left.
std::string write_new_state_file(const std::string& relative, const std::string& contents);

// Removes the state file `relative`, walked and checked as for append_state_line; a file
// that is not there is no failure. Returns only once its going is on the disk, with an empty
// text; else what stopped it.
std::string remove_state_file(const std::string& relative);

// Where the state file `relative` is, for a message or a lock beside it; empty when there is
// no state folder.
std::string state_file_path(const std::string& relative);

// How reading a state file went.
struct StateFileRead {
    bool absent = false; // the file, or a folder on the way to it, is not there
    std::string failure; // it is there but cannot be read: why (a FIFO, no permission, ...)
};

// Calls `take` with each line of the state file `relative`, the last one first, without its
// line end, until `take` returns false. The file is read from its end in pieces of a fixed
// size, so a file of any size takes little memory; a line longer than `longest` bytes, and an
// empty one, is passed over. The path is walked as for append_state_line, links refused, but
// the folders and the file may be another user's.
StateFileRead read_state_lines_from_end(const std::string& relative, std::size_t longest,
                                        const std::function<bool(const std::string&)>& take);

// The time now in UTC, to the second, as 2026-01-05T14:03:27Z.
std::string utc_time_text();
