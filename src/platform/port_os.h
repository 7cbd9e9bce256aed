// The operating-system calls behind opening and driving the parallel port, gathered in one
// table so that every way opening can fail, and the order in which rights are given up,
// can be exercised without the hardware or root.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

struct PortOsCalls {
    // Device nodes and the ppdev driver. Failing calls return -1 and set errno.
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    int (*fstat)(int fd, struct stat* info);
    bool (*node_exists)(const char* path);   // stat
    bool (*any_node_like)(const char* glob); // a device node whose name matches `glob`

    // Direct register access; false where the machine has no x86 I/O instructions or the
    // kernel no ioperm.
    bool direct_io_supported;
    int (*ioperm)(unsigned long from, unsigned long count, int turn_on);
    void (*outb)(std::uint8_t value, std::uint16_t port);
    void (*outw)(std::uint16_t value, std::uint16_t port);
    std::uint8_t (*inb)(std::uint16_t port);

    // The process's user and group ids.
    int (*getresuid)(uid_t* real, uid_t* effective, uid_t* saved);
    int (*getresgid)(gid_t* real, gid_t* effective, gid_t* saved);
    int (*setresuid)(uid_t real, uid_t effective, uid_t saved);
    int (*setresgid)(gid_t real, gid_t effective, gid_t saved);
};

// The table in use; starts as real_port_os_calls().
extern PortOsCalls port_os;
PortOsCalls real_port_os_calls();

// The I/O base of the PC's first parallel port and the span of its registers that direct
// access opens (data, status, control and base + 3).
constexpr std::uint16_t LPT_BASE = 0x378;
constexpr unsigned long LPT_SPAN = 4;

// Opens the backend that `choice` names, as VIZEZORO_PORT does (nullptr or "" for the
// default), installs it and registers its release; ends the process with status 1 and a
// message on standard error when it cannot.
void open_port(const char* choice);

// The pieces of open_port, one backend each; all end the process when they fail.
void open_ppdev_port(const char* path);
// Asks for the register span; returns 0 or the errno of the refusal.
int request_direct_access();
void open_direct_port();
// Installs the direct backend once request_direct_access has succeeded.
void install_direct_port();

// Gives up the extra rights of a setuid or setgid program: group first, then user, to the
// real ids, and checks that they are gone. A process without extra rights is left alone.
void drop_extra_privileges();

// True while the process holds rights beyond its real user's and group's (an effective or
// saved id that is not the real one), and when the ids cannot be read.
bool holds_extra_privileges();

// The character-device major number of the ppdev driver's /dev/parportN nodes.
constexpr unsigned PPDEV_MAJOR = 99;

// Writes "vizezoro: " and the formatted text to standard error and ends the process with
// status 1.
[[noreturn]] void port_open_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
