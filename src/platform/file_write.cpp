#include "platform/file_write.h"

#include "platform/fd_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PathParts {
    std::string folder; // "." for a bare name
    std::string name;
};

PathParts split_path(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string reason(const std::string& what, int error_number)
{
    return what + ": " + std::strerror(error_number);
}

// A name in the folder that no other file has: the process id and a counter tell runs and
// attempts apart, and O_EXCL makes sure of it.
int create_temporary(const PathParts& parts, std::string& temp_path, int& error_number)
{
    static unsigned attempt = 0;
    const std::string prefix = (parts.folder == "/" ? "" : parts.folder) + "/." + parts.name +
                               ".tmp-" + std::to_string(getpid()) + "-";
    for (int tries = 0; tries < 100; ++tries) {
        temp_path = prefix + std::to_string(attempt++);
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            error_number = errno;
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

} // namespace

bool write_file_atomically(const std::string& path, const std::string& data, std::string& error)
{
    const PathParts parts = split_path(path);
    std::string temp_path;
    int error_number = 0;
    const int fd = create_temporary(parts, temp_path, error_number);
    if (fd < 0) {
        error = reason(parts.folder, error_number);
        return false;
    }
    bool ok = fd_write_all(fd, data.data(), data.size());
    error_number = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        error_number = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error_number = errno;
    }
    if (!ok) {
        unlink(temp_path.c_str());
        error = reason(temp_path, error_number);
        return false;
    }
    if (rename(temp_path.c_str(), path.c_str()) != 0) {
        error_number = errno;
        unlink(temp_path.c_str());
        error = reason("renaming " + temp_path, error_number);
        return false;
    }
    flush_folder(parts.folder);
    return true;
}

bool file_can_be_written(const std::string& path, std::string& error)
{
    const PathParts parts = split_path(path);
    struct stat status {};
    if (parts.name.empty() || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        error = "it is a folder";
        return false;
    }
    // access() asks with the real ids: the operator's own rights.
    if (access(parts.folder.c_str(), W_OK | X_OK) != 0) {
        error = reason(parts.folder, errno);
        return false;
    }
    return true;
}
