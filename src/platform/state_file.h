// File service: the operator's own state files, kept from run to run.
#pragma once

#include <string>

// The folder for the operator's state files: $XDG_STATE_HOME when it names an absolute path,
// else $HOME/.local/state when HOME does; empty when neither does.
std::string user_state_folder();

// Appends `line` and a newline to the file at `path` (an absolute path), creating the folders
// that are missing (mode 0700) and the file (mode 0600), and returns only once the line is
// on the disk. A symbolic link in the file's place is not followed. Run by the superuser, it
// writes nothing into a folder that belongs to another user: the file would be the
// superuser's, in that user's place. Returns an empty text when the line is written, else
// what stopped it.
std::string append_line_synced(const std::string& path, const std::string& line);

// The whole content of the file at `path` into `content`; false when it cannot be read.
bool read_state_file(const std::string& path, std::string& content);

// The time now in UTC, to the second, as 2026-01-05T14:03:27Z.
std::string utc_time_text();
