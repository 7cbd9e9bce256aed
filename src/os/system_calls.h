// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operating-system calls behind opening and driving the parallel port, gathered in one
// table so that every way opening can fail, and the order in which rights are given up,
// can be exercised without the hardware or root. The backends and the privilege drop call
// the system through it and through nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

struct SystemCalls {
    // Device nodes, the ppdev driver and GPIO chips. Failing calls return -1 and set errno.
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    int (*fstat)(int fd, struct stat* info);
    bool (*node_exists)(const char* path);   // stat
    bool (*any_node_like)(const char* glob); // a device node whose name matches `glob`
    // The device nodes whose names match `glob`, sorted and separated by spaces, into `names`
    // (cut to `size`, "" for none).
    void (*nodes_like)(const char* glob, char* names, std::size_t size);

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

// The table in use; starts as real_system_calls().
extern SystemCalls system_calls;
SystemCalls real_system_calls();
