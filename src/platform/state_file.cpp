#include "platform/state_file.h"

#include "platform/fd_write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        return existing + " belongs to another user, and the superuser writes nothing there";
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

} // namespace

std::string user_state_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return without_trailing_slashes(state);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return without_trailing_slashes(home) + (std::strcmp(home, "/") == 0 ? "" : "/") +
               ".local/state";
    }
    return "";
}

std::string append_line_synced(const std::string& path, const std::string& line)
{
    const std::string folder = parent_of(path);
    std::string refused = refuse_another_users_folder(folder);
    if (refused.empty()) {
        refused = make_folders(folder);
    }
    if (!refused.empty()) {
        return refused;
    }
    // O_NONBLOCK: a FIFO in the file's place must not hang the run; it is refused below.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return failure(path, errno);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return path + " is not a regular file";
    }
    if (geteuid() == 0 && status.st_uid != 0) {
        close(fd);
        return path + " belongs to another user, and the superuser writes nothing there";
    }
    const std::string text = line + "\n";
    if (!fd_write_all(fd, text.data(), text.size()) || fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        return failure(path, error);
    }
    close(fd);
    // The file's entry in its folder must reach the disk too, or a new file may be lost.
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
    return "";
}

bool read_state_file(const std::string& path, std::string& content)
{
    content.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, std::size_t(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
        }
    }
    close(fd);
    return ok;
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
