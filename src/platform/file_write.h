// File service: a file written whole, so that it never holds half of what it should.
#pragma once

#include <string>

// Writes `data` to `path` through a temporary file in the same folder (created afresh,
// with the mode 0666 less the umask) that is flushed to the disk and then renamed over
// `path`. Until the rename an existing file at `path` keeps what it held; on a failure the
// temporary file is removed, and `error` says what failed, with the system's reason.
// The file is made with the process's own rights, as every file the operator names.
bool write_file_atomically(const std::string& path, const std::string& data, std::string& error);

// Whether write_file_atomically has a chance at `path`: its folder exists and may be written
// to, and `path` is not a folder. Asked before a long job, so that its result is not lost to
// a mistyped path; the write itself may still fail.
bool file_can_be_written(const std::string& path, std::string& error);
