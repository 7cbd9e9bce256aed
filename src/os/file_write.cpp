// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/file_write.h"

#include "os/fd_write.h"
#include "os/process.h"
#include "os/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel itself follows before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

std::string reason(const std::string& what, int error_number)
{
    return what + ": " + std::strerror(error_number);
}

// The temporary file of the write in progress, removed by the leaving hook when the process
// ends before the rename (Ctrl-C during the flush to the disk, say). Async-signal-safe: the
// hook only reads a name that is complete before `pending` says so.
char pending_path[PATH_MAX];
volatile std::sig_atomic_t pending = 0;

void remove_pending_temporary()
{
    if (pending != 0) {
        unlink(pending_path);
        pending = 0;
    }
}

void note_pending(const std::string& path)
{
    static bool hooked = false;
    if (!hooked) {
        at_leaving(remove_pending_temporary);
        hooked = true;
    }
    pending = 0;
    std::snprintf(pending_path, sizeof pending_path, "%s", path.c_str());
    pending = path.size() < sizeof pending_path ? 1 : 0;
}

void drop_pending(const std::string& temp_path, bool remove)
{
    pending = 0;
    if (remove) {
        unlink(temp_path.c_str());
    }
}

// The longest name the folder takes; 255, the usual one, where it cannot be told.
std::size_t longest_name(const std::string& folder)
{
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? std::size_t(longest) : 255;
}

// A name in the folder that no other file has: the process id and a counter tell runs and
// attempts apart, and O_EXCL makes sure of it. The target's name, which the operator will
// recognise, is shortened where the whole would be longer than the folder takes.
int create_temporary(const PathParts& parts, mode_t mode, std::string& temp_path, int& error_number)
{
    static unsigned attempt = 0;
    const std::size_t longest = longest_name(parts.folder);
    for (int tries = 0; tries < 100; ++tries) {
        const std::string suffix =
            ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt++);
        const std::size_t room = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
        temp_path =
            (parts.folder == "/" ? "" : parts.folder) + "/." + parts.name.substr(0, room) + suffix;
        note_pending(temp_path);
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        error_number = errno;
        if (fd >= 0) {
            return fd;
        }
        pending = 0; // the name is another file's
        if (error_number != EEXIST) {
            return fd;
        }
    }
    error_number = EEXIST;
    return -1;
}

// The rename is in the folder's own record; flushing the folder keeps it across a power
// failure. A folder that cannot be flushed does not make the write fail.
void flush_folder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The existing file's owner, group and mode go to its replacement where the process may
// give them; a set-id bit is kept only together with the owner and group it was meant for.
void take_over_attributes(int fd, const OutputTarget& target)
{
    const bool owner_kept = fchown(fd, target.owner, target.group) == 0;
    const bool group_kept = owner_kept || fchown(fd, uid_t(-1), target.group) == 0;
    mode_t mode = target.mode & 07777;
    if (!owner_kept) {
        mode &= mode_t(~S_ISUID);
    }
    if (!group_kept) {
        mode &= mode_t(~S_ISGID);
    }
    fchmod(fd, mode);
}

// Puts the temporary file in the target's place; without `replace`, only where nothing stands.
int move_into_place(const std::string& temp_path, const std::string& path, bool replace)
{
    if (replace) {
        return rename(temp_path.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system that cannot rename that way: a hard link refuses an existing name too.
    if (link(temp_path.c_str(), path.c_str()) != 0) {
        return errno;
    }
    unlink(temp_path.c_str());
    return 0;
}

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe (FIFO)";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace

std::string follow_links(const std::string& path)
{
    std::string current = path;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current; // no link, or nothing there yet: this is the file
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) {
            return "";
        }
        const std::string next(target, std::size_t(length));
        const PathParts parts = split_path(current);
        current = next.starts_with('/') || parts.folder == "." ? next
                  : parts.folder == "/"                        ? "/" + next
                                                               : parts.folder + "/" + next;
    }
    errno = ELOOP;
    return "";
}

std::string resolved_path(const std::string& path)
{
    const std::string file = follow_links(path);
    if (file.empty()) {
        return "";
    }
    const PathParts parts = split_path(file);
    if (parts.name.empty()) {
        errno = EISDIR;
        return "";
    }
    char folder[PATH_MAX];
    if (realpath(parts.folder.c_str(), folder) == nullptr) {
        return "";
    }
    const std::string resolved = folder;
    return (resolved == "/" ? resolved : resolved + "/") + parts.name;
}

bool prepare_stream_output(int fd, OutputTarget& target, std::string& error)
{
    target = OutputTarget{};
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "it is a folder";
        return false;
    }
    target.stream_fd = fd;
    return true;
}

bool prepare_output(const std::string& path, OutputTarget& target, std::string& error)
{
    const int fd = descriptor_named_by(path);
    if (fd >= 0) {
        // The shell opened it for this run: written where it leads, not renamed over.
        return prepare_stream_output(fd, target, error);
    }
    target = OutputTarget{};
    struct stat status {};
    target.path = follow_links(path);
    if (target.path.empty()) {
        error = reason(path, errno);
        return false;
    }
    const bool linked = target.path != path;
    const PathParts parts = split_path(target.path);
    if (parts.name.empty()) {
        error = "it is a folder";
        return false;
    }
    if (lstat(target.path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            error = linked ? "it leads to " + target.path + ", " + kind_of(status.st_mode)
                           : std::string("it is ") + kind_of(status.st_mode);
            return false;
        }
        // access() asks with the real ids: the operator's own rights.
        if (access(target.path.c_str(), W_OK) != 0) {
            error = linked ? reason(target.path, errno) : std::strerror(errno);
            return false;
        }
        target.exists = true;
        target.mode = status.st_mode;
        target.owner = status.st_uid;
        target.group = status.st_gid;
        target.device = status.st_dev;
        target.inode = status.st_ino;
    } else if (errno != ENOENT) {
        error = linked ? reason(target.path, errno) : std::strerror(errno);
        return false;
    }
    if (access(parts.folder.c_str(), W_OK | X_OK) != 0) {
        error = reason(parts.folder, errno);
        return false;
    }
    // Kept from other eyes until it has the existing file's mode.
    int error_number = 0;
    target.temporary_fd =
        create_temporary(parts, target.exists ? 0600 : 0666, target.temporary_path, error_number);
    if (target.temporary_fd < 0) {
        error = reason(parts.folder, error_number);
        return false;
    }
    return true;
}

int descriptor_named_by(const std::string& path)
{
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      "/proc/" + std::to_string(getpid()) + "/fd/"}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size() ||
            path.size() > prefix.size() + 4) {
            continue;
        }
        int fd = 0;
        for (std::size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9') {
                return -1;
            }
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

bool same_open_file(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool lies_within(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path inner = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    std::filesystem::path outer = std::filesystem::weakly_canonical(folder, error);
    if (error || outer.empty()) {
        return false;
    }
    if (outer.filename().empty()) {
        outer = outer.parent_path(); // a trailing slash
    }
    // Every part of the folder begins the path.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first ==
           outer.end();
}

bool write_output(const OutputTarget& target, const std::string& data, bool replace,
                  std::string& error)
{
    if (target.stream_fd >= 0) {
        if (!fd_write_all(target.stream_fd, data.data(), data.size())) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    const PathParts parts = split_path(target.path);
    const std::string& temp_path = target.temporary_path;
    const int fd = target.temporary_fd;
    if (fd < 0) {
        error = "no temporary file was made for it";
        return false;
    }
    bool ok = fd_write_all(fd, data.data(), data.size());
    int error_number = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        error_number = errno;
    }
    if (ok && target.exists) {
        take_over_attributes(fd, target);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error_number = errno;
    }
    if (!ok) {
        drop_pending(temp_path, true);
        error = reason(temp_path, error_number);
        return false;
    }
    error_number = move_into_place(temp_path, target.path, replace);
    if (error_number != 0) {
        drop_pending(temp_path, true);
        error = reason("renaming " + temp_path, error_number);
        return false;
    }
    drop_pending(temp_path, false);
    flush_folder(parts.folder);
    return true;
}
