// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/shared_files.h"

#include "os/fd_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits for the exclusive lock on `fd`; false, with `error`, when it cannot be had.
bool lock_exclusively(int fd, std::string& error)
{
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = std::string("cannot lock it: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Why open_regular_file refused, for a message that follows the file's name.
std::string not_opened(int error_number)
{
    return error_number == 0 ? "it is not a regular file" : std::strerror(error_number);
}

} // namespace

FileLock::~FileLock()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool FileLock::take(const std::string& path, std::string& error)
{
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return lock_exclusively(fd_, error);
}

int open_regular_file(const std::string& path, int flags, int& error_number, mode_t mode)
{
    // O_NONBLOCK for the open alone: a FIFO with no writer would hold it; it is refused below.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        error_number = errno;
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error_number = 0;
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool read_small_file(const std::string& path, std::size_t limit, std::string& contents,
                     bool& absent, std::string& error)
{
    contents.clear();
    int error_number = 0;
    const int fd = open_regular_file(path, O_RDONLY, error_number);
    absent = fd < 0 && error_number == ENOENT;
    if (fd < 0) {
        error = not_opened(error_number);
        return false;
    }
    char piece[512];
    for (;;) {
        const ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        contents.append(piece, std::size_t(got));
        if (contents.size() > limit) {
            error = "it is larger than such a file can be";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

int open_for_appending(const std::string& path, std::string& error)
{
    int error_number = 0;
    const int fd =
        open_regular_file(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, error_number, 0644);
    if (fd < 0) {
        error = not_opened(error_number);
    }
    return fd;
}

bool append_line_whole(int fd, const std::string& line, std::string& error)
{
    if (!lock_exclusively(fd, error)) {
        return false;
    }
    std::string text = line + "\n";
    struct stat status {};
    bool ok = fstat(fd, &status) == 0;
    int error_number = errno;
    char last = '\n';
    // A line before it that lacks its end (a program killed in its write elsewhere) is not
    // joined to this one.
    if (ok && status.st_size > 0 && pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n') {
        text.insert(text.begin(), '\n');
    }
    if (ok && (!fd_write_all(fd, text.data(), text.size()) || fsync(fd) != 0)) {
        ok = false;
        error_number = errno; // before the cut back below can change it
        if (ftruncate(fd, status.st_size) == 0) {
            fsync(fd);
        }
    }
    if (!ok) {
        error = std::strerror(error_number);
    }
    flock(fd, LOCK_UN);
    return ok;
}
