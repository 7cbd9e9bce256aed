// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/memory_file.h"

#include "os/fd_write.h"
#include "os/file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Tries to claim a file that other runs keep replacing; each try loses only to a run that
// saved in between, so a few are plenty.
constexpr int CLAIM_ATTEMPTS = 16;

std::string cause(int error) { return std::strerror(error); }

} // namespace

bool read_bounded(int fd, std::size_t limit, std::string& text, int& error)
{
    char chunk[4096];
    while (text.size() <= limit) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, std::size_t(got));
    }
    return true;
}

MemoryFile::~MemoryFile() { release(); }

Claim MemoryFile::claim(const std::string& path, ChipMemory& memory, std::string& error)
{
    release();
    const std::string name = std::string(label_) + " " + path;
    // A link to the memory file stays a link: the saves replace the file it leads to.
    path_ = follow_links(path);
    if (path_.empty()) {
        error = "cannot read " + name + ": " + cause(errno);
        return Claim::failed;
    }
    temporary_path_ = path_ + ".tmp-" + std::to_string(getpid());
    mode_ = 0644;
    keep_mode_ = false;
    output_.refused_as_input = 0;
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
        // Not blocking: a named pipe is refused below, not waited on.
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT) {
                error = "cannot read " + name + ": " + cause(errno);
                return Claim::failed;
            }
            const int created = create(memory);
            if (created == 0) {
                return Claim::taken;
            }
            if (created == EEXIST) {
                continue; // another run created it first
            }
            error = "cannot create " + name + ": " + cause(created);
            return Claim::failed;
        }
        struct stat found {};
        if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
            const bool directory = S_ISDIR(found.st_mode);
            close(fd);
            error = "cannot read " + name + ": " +
                    (directory ? cause(EISDIR) : std::string("not a regular file"));
            return Claim::failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int refusal = errno;
            close(fd);
            if (refusal == EWOULDBLOCK) {
                error = name + " is in use: another run of the simulated programmer holds this "
                               "chip. Let that run end, or give this one a memory file of its "
                               "own";
                return Claim::in_use;
            }
            error = "cannot lock " + name + ": " + cause(refusal);
            return Claim::failed;
        }
        // The run that held the lock may have replaced the file before letting go of it.
        struct stat now {};
        if (stat(path_.c_str(), &now) != 0 || now.st_dev != found.st_dev ||
            now.st_ino != found.st_ino) {
            close(fd);
            continue;
        }
        std::string text;
        int read_error = 0;
        if (!read_bounded(fd, MEMORY_FILE_LIMIT, text, read_error)) {
            close(fd);
            error = "cannot read " + name + ": " + cause(read_error);
            return Claim::failed;
        }
        if (text.size() > MEMORY_FILE_LIMIT) {
            close(fd);
            error = name + " is larger than a chip's memory can make (more than " +
                    std::to_string(MEMORY_FILE_LIMIT) + " bytes): not a memory file";
            return Claim::failed;
        }
        if (!parse_memory_text(text, name, memory, error)) {
            close(fd);
            return Claim::failed;
        }
        mode_ = found.st_mode & 07777;
        keep_mode_ = true;
        hold(fd);
        return Claim::taken;
    }
    error = name + " keeps being replaced by other runs: cannot claim it";
    return Claim::failed;
}

// A new file under a name of its own, already locked, holding the whole memory; -errno when
// it cannot be made.
int MemoryFile::write_temporary(const ChipMemory& memory)
{
    const std::size_t size = format_memory_file(memory, text_);
    const char* temporary = temporary_path_.c_str();
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        unlink(temporary); // left by a killed run of the same process id
        fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        return -errno;
    }
    // Locked before the rename gives it the memory file's name: no other run can take it.
    flock(fd, LOCK_EX | LOCK_NB);
    if (keep_mode_) {
        fchmod(fd, mode_);
    }
    if (!fd_write_all(fd, text_, size)) {
        const int error = errno;
        close(fd);
        unlink(temporary);
        return -error;
    }
    return fd;
}

// Only one of the runs that found no file may create it: the rename does not replace a file
// that another run has created meanwhile. Where the file system cannot rename that way, a
// hard link does the same.
int MemoryFile::create(const ChipMemory& memory)
{
    const int fd = write_temporary(memory);
    if (fd < 0) {
        return -fd;
    }
    const char* temporary = temporary_path_.c_str();
    int error = 0;
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            error = link(temporary, path_.c_str()) == 0 ? 0 : errno;
        }
        unlink(temporary);
    }
    if (error != 0) {
        close(fd);
        return error;
    }
    hold(fd);
    return 0;
}

void MemoryFile::hold(int fd)
{
    if (fd_ >= 0) {
        close(fd_); // the file as it was; its lock goes with it
    }
    fd_ = fd;
    struct stat held {};
    fstat(fd_, &held);
    output_.role = role_;
    output_.device = held.st_dev;
    output_.inode = held.st_ino;
    register_output_file(&output_);
}

int MemoryFile::save(const ChipMemory& memory)
{
    if (fd_ < 0 || output_.refused_as_input != 0) {
        return 0;
    }
    const int fd = write_temporary(memory);
    if (fd < 0) {
        return -fd;
    }
    if (rename(temporary_path_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporary_path_.c_str());
        return error;
    }
    hold(fd);
    return 0;
}

void MemoryFile::release()
{
    if (fd_ >= 0) {
        unregister_output_file(&output_);
        close(fd_);
        fd_ = -1;
    }
}

} // namespace sim
