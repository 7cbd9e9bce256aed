// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/state_file.h"

#include "os/fd_write.h"
#include "os/shared_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// `path` without the slashes at its end ("/" stays "/").
std::string without_trailing_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string parent_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string failure(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

std::string another_users(const std::string& path, bool under_superuser)
{
    return path + " belongs to another user" +
           (under_superuser ? ", and the superuser writes nothing there" : "");
}

// The superuser may write anywhere; in another user's folder what it makes would be its own,
// out of that user's reach. The deepest folder on the way to `folder` that exists already
// says whose place it is.
std::string refuse_another_users_folder(const std::string& folder)
{
    if (geteuid() != 0) {
        return "";
    }
    std::string existing = folder;
    struct stat status {};
    while (stat(existing.c_str(), &status) != 0) {
        if (errno != ENOENT || existing == "/") {
            return failure(existing, errno);
        }
        existing = parent_of(existing);
    }
    if (status.st_uid != 0) {
        return another_users(existing, true);
    }
    return "";
}

// Makes every folder of `folder` that does not exist yet, from the top down.
std::string make_folders(const std::string& folder)
{
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return failure(part, errno);
        }
        if (end == std::string::npos) {
            return "";
        }
    }
}

// Where a state file lies: a base folder that the operator's environment names, and the names
// below it, walked one at a time.
struct StateRoute {
    std::string base;
    std::vector<std::string> names; // the folders, then the file
};

StateRoute state_route(const std::string& relative)
{
    StateRoute route;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/') {
        route.base = without_trailing_slashes(state);
    } else if (home != nullptr && home[0] == '/') {
        route.base = without_trailing_slashes(home);
        route.names = {".local", "state"};
    } else {
        return route;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        if (end > start) {
            route.names.push_back(relative.substr(start, end - start));
        }
        start = end + 1;
    }
    return route;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Why `name` in the folder `at` could not be opened without following it.
std::string open_refusal(int at, const std::string& name, const std::string& path, int error)
{
    struct stat status {};
    if ((error == ELOOP || error == ENOTDIR || error == EEXIST) &&
        fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return path + " is a symbolic link, which is not followed";
    }
    return failure(path, error);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens the folder that holds the route's file, one name at a time and never through a link;
// for writing, makes the folders that are missing and refuses those of another user (to
// read them is harmless: the superuser may show a user's record). `path` is the folder's path
// for messages.
std::string open_route_folder(const StateRoute& route, bool for_writing, Descriptor& folder,
                              std::string& path, int* error = nullptr)
{
    // The errno of the refusal, for a reader that tells a folder not there from one it may
    // not enter.
    const auto refusal = [&](std::string text, int code) {
        if (error != nullptr) {
            *error = code;
        }
        return text;
    };
    if (route.base.empty()) {
        return "neither XDG_STATE_HOME nor HOME names a folder for it";
    }
    path = route.base;
    // The base is the operator's own choice; a link there is theirs to have.
    folder.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 && errno == ENOENT && for_writing) {
        std::string refused = refuse_another_users_folder(path);
        if (refused.empty()) {
            refused = make_folders(path);
        }
        if (!refused.empty()) {
            return refused;
        }
        folder.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (folder.get() < 0) {
        return refusal(failure(path, errno), errno);
    }
    const uid_t me = geteuid();
    struct stat status {};
    if (for_writing && me == 0 && (fstat(folder.get(), &status) != 0 || status.st_uid != 0)) {
        return another_users(path, true);
    }
    for (std::size_t i = 0; i + 1 < route.names.size(); ++i) {
        const std::string& name = route.names[i];
        const std::string inner = joined(path, name);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = openat(folder.get(), name.c_str(), flags);
        if (fd < 0 && errno == ENOENT && for_writing) {
            if (mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                return failure(inner, errno);
            }
            // The new folder's entry in its parent must reach the disk, or the file in it
            // may be lost with it.
            fsync(folder.get());
            fd = openat(folder.get(), name.c_str(), flags);
        }
        if (fd < 0) {
            const int code = errno;
            return refusal(open_refusal(folder.get(), name, inner, code), code);
        }
        folder.reset(fd);
        if (for_writing && (fstat(fd, &status) != 0 || status.st_uid != me)) {
            return another_users(inner, me == 0);
        }
        path = inner;
    }
    return "";
}

} // namespace

std::string user_state_folder()
{
    const StateRoute route = state_route("");
    std::string folder = route.base;
    for (const std::string& name : route.names) {
        folder = joined(folder, name);
    }
    return folder;
}

// A state file about to be written or read: its folder open (for writing, made where
// missing), its name in it and its whole path for messages.
struct StateTarget {
    StateRoute route;
    Descriptor folder;
    std::string folder_path;
    std::string name;
    std::string path;
};

// Opens the folder of the state file `relative` as open_route_folder does; the refusal, or "".
std::string open_target_folder(const std::string& relative, bool for_writing, StateTarget& target,
                               int* error = nullptr)
{
    target.route = state_route(relative);
    std::string refused =
        open_route_folder(target.route, for_writing, target.folder, target.folder_path, error);
    if (refused.empty()) {
        target.name = target.route.names.back();
        target.path = joined(target.folder_path, target.name);
    }
    return refused;
}

std::string append_state_line(const std::string& relative, const std::string& line)
{
    StateTarget target;
    if (std::string refused = open_target_folder(relative, true, target); !refused.empty()) {
        return refused;
    }
    const Descriptor& folder = target.folder;
    const std::string& name = target.name;
    const std::string& path = target.path;
    // O_NONBLOCK: a FIFO in the file's place must not hang the run; it is refused below.
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(folder.get(), name.c_str(), flags);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = openat(folder.get(), name.c_str(), flags | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            fd = openat(folder.get(), name.c_str(), flags); // another run made it first
        }
    }
    if (fd < 0) {
        return open_refusal(folder.get(), name, path, errno);
    }
    const Descriptor file(fd);
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return path + " is not a regular file";
    }
    if (status.st_uid != geteuid()) {
        return another_users(path, geteuid() == 0);
    }
    std::string error;
    if (!append_line_whole(fd, line, error)) {
        return path + ": " + error;
    }
    if (created) {
        // The file's entry in its folder must reach the disk too, or a new file may be lost.
        fsync(folder.get());
    }
    return "";
}

std::string write_new_state_file(const std::string& relative, const std::string& contents)
{
    StateTarget target;
    if (std::string refused = open_target_folder(relative, true, target); !refused.empty()) {
        return refused;
    }
    const Descriptor& folder = target.folder;
    const std::string& folder_path = target.folder_path;
    const std::string& name = target.name;
    const std::string& path = target.path;
    const int fd = openat(folder.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return open_refusal(folder.get(), name, path, errno);
    }
    const Descriptor file(fd);
    if (!fd_write_all(fd, contents.data(), contents.size()) || fsync(fd) != 0) {
        std::string why = failure(path, errno);
        unlinkat(folder.get(), name.c_str(), 0);
        return why;
    }
    // The new name must reach the disk too, or the file may be lost with a power cut.
    if (fsync(folder.get()) != 0) {
        std::string why = failure(folder_path, errno);
        unlinkat(folder.get(), name.c_str(), 0);
        return why;
    }
    return "";
}

std::string remove_state_file(const std::string& relative)
{
    StateTarget target;
    if (std::string refused = open_target_folder(relative, true, target); !refused.empty()) {
        return refused;
    }
    if (unlinkat(target.folder.get(), target.name.c_str(), 0) != 0 && errno != ENOENT) {
        return failure(target.path, errno);
    }
    // The name's going must reach the disk too, or a power cut brings the file back.
    if (fsync(target.folder.get()) != 0) {
        return failure(target.folder_path, errno);
    }
    return "";
}

std::string state_file_path(const std::string& relative)
{
    const std::string folder = user_state_folder();
    return folder.empty() ? "" : folder + "/" + relative;
}

StateFileRead read_state_lines_from_end(const std::string& relative, std::size_t longest,
                                        const std::function<bool(const std::string&)>& take)
{
    StateFileRead result;
    StateTarget target;
    int error = 0;
    if (std::string refused = open_target_folder(relative, false, target, &error);
        !refused.empty()) {
        // No folder for it at all, or one on the way not there: nothing written yet.
        result.absent = target.route.base.empty() || error == ENOENT;
        result.failure = result.absent ? "" : refused;
        return result;
    }
    const std::string& path = target.path;
    const Descriptor file(openat(target.folder.get(), target.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        const int code = errno;
        result.absent = code == ENOENT;
        if (!result.absent) {
            result.failure = open_refusal(target.folder.get(), target.name, path, code);
        }
        return result;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        result.failure = failure(path, errno);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.failure = path + " is not a regular file";
        return result;
    }
    // `tail` holds the end of the line that the pieces read so far begin inside of.
    std::string tail;
    bool overlong = false;
    const auto deliver = [&](const char* begin, std::size_t size) {
        const bool skip = overlong || tail.size() + size > longest;
        std::string line;
        if (!skip) {
            line.assign(begin, size);
            line += tail;
        }
        tail.clear();
        overlong = false;
        return skip || line.empty() || take(line);
    };
    std::vector<char> piece(65536);
    off_t end = status.st_size;
    while (end > 0) {
        const off_t start = end > off_t(piece.size()) ? end - off_t(piece.size()) : 0;
        const std::size_t size = std::size_t(end - start);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = pread(file.get(), piece.data() + got, size - got, start + off_t(got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                result.failure = failure(path, n < 0 ? errno : EIO);
                return result;
            }
            got += std::size_t(n);
        }
        std::size_t line_end = size;
        for (std::size_t i = size; i-- > 0;) {
            if (piece[i] == '\n') {
                if (!deliver(piece.data() + i + 1, line_end - i - 1)) {
                    return result;
                }
                line_end = i;
            }
        }
        if (overlong || tail.size() + line_end > longest) {
            overlong = true;
            tail.clear();
        } else {
            tail.insert(0, piece.data(), line_end);
        }
        end = start;
    }
    deliver(nullptr, 0);
    return result;
}

std::string utc_time_text()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = {};
    if (gmtime_r(&now, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
        return "unknown-time";
    }
    return text;
}
