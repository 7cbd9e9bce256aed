// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/system_calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <glob.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__linux__)
#include <sys/io.h>
#define VIZEZORO_HAS_DIRECT_IO 1
#else
#define VIZEZORO_HAS_DIRECT_IO 0
#endif

namespace {

int os_open(const char* path, int flags) { return ::open(path, flags); }

int os_close(int fd) { return ::close(fd); }

int os_ioctl(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

int os_fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

bool os_node_exists(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0;
}

bool os_any_node_like(const char* pattern)
{
    glob_t found{};
    const bool any = ::glob(pattern, GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}

void os_nodes_like(const char* pattern, char* names, std::size_t size)
{
    glob_t found{};
    std::size_t used = 0;
    names[0] = '\0';
    if (::glob(pattern, 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            const int length = std::snprintf(names + used, size - used, "%s%s",
                                             used == 0 ? "" : " ", found.gl_pathv[i]);
            if (length < 0 || used + std::size_t(length) >= size) {
                break;
            }
            used += std::size_t(length);
        }
    }
    ::globfree(&found);
}

#if VIZEZORO_HAS_DIRECT_IO
int os_ioperm(unsigned long from, unsigned long count, int turn_on)
{
    return ::ioperm(from, count, turn_on);
}
void os_outb(std::uint8_t value, std::uint16_t port) { ::outb(value, port); }
void os_outw(std::uint16_t value, std::uint16_t port) { ::outw(value, port); }
std::uint8_t os_inb(std::uint16_t port) { return ::inb(port); }
#else
int os_ioperm(unsigned long, unsigned long, int)
{
    errno = ENOSYS;
    return -1;
}
void os_outb(std::uint8_t, std::uint16_t) {}
void os_outw(std::uint16_t, std::uint16_t) {}
std::uint8_t os_inb(std::uint16_t) { return 0xFF; }
#endif

int os_getresuid(uid_t* real, uid_t* effective, uid_t* saved)
{
    return ::getresuid(real, effective, saved);
}
int os_getresgid(gid_t* real, gid_t* effective, gid_t* saved)
{
    return ::getresgid(real, effective, saved);
}
int os_setresuid(uid_t real, uid_t effective, uid_t saved)
{
    return ::setresuid(real, effective, saved);
}
int os_setresgid(gid_t real, gid_t effective, gid_t saved)
{
    return ::setresgid(real, effective, saved);
}

} // namespace

SystemCalls real_system_calls()
{
    return SystemCalls{
        .open = os_open,
        .close = os_close,
        .ioctl = os_ioctl,
        .fstat = os_fstat,
        .node_exists = os_node_exists,
        .any_node_like = os_any_node_like,
        .nodes_like = os_nodes_like,
        .direct_io_supported = VIZEZORO_HAS_DIRECT_IO != 0,
        .ioperm = os_ioperm,
        .outb = os_outb,
        .outw = os_outw,
        .inb = os_inb,
        .getresuid = os_getresuid,
        .getresgid = os_getresgid,
        .setresuid = os_setresuid,
        .setresgid = os_setresgid,
    };
}

SystemCalls system_calls = real_system_calls();
