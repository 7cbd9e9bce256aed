// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The parallel port through the Linux ppdev driver: one ioctl a register access, no special
// rights beyond access to the device node.
#include "port/ppdev_port.h"

#include "os/process.h"
#include "os/system_calls.h"
#include "port/parallel_port.h"
#include "port/port_failure.h"
#include "port/privileges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The character-device major number of the ppdev driver's /dev/parportN nodes.
constexpr unsigned PPDEV_MAJOR = 99;

int port_fd = -1;

// `offset` from the port's base: ppdev has no way to base + 3, and the status register takes
// no writes.
void write_register(unsigned offset, std::uint8_t value)
{
    unsigned char byte = value;
    if (offset == unsigned(PortRegister::data)) {
        system_calls.ioctl(port_fd, PPWDATA, &byte);
    } else if (offset == unsigned(PortRegister::control)) {
        system_calls.ioctl(port_fd, PPWCONTROL, &byte);
    }
}

class PpdevPort final : public ParallelPortBackend {
public:
    void write_byte(PortRegister reg, std::uint8_t value) override
    {
        write_register(unsigned(reg), value);
    }

    // ppdev reaches only the data, status and control registers, one byte at a time, so a
    // 16-bit write becomes its low byte alone: the high byte of a clock write, meant for
    // base + 3, is dropped. On a port in compatibility mode nothing answers at base + 3, and
    // the programmer hangs on none of its lines.
    void write_word(PortRegister reg, std::uint16_t value) override
    {
        write_register(unsigned(reg), std::uint8_t(value & 0xFF));
        write_register(unsigned(reg) + 1, std::uint8_t(value >> 8));
    }

    std::uint8_t read_byte(PortRegister reg) override
    {
        unsigned char byte = 0xFF;
        if (reg == PortRegister::status) {
            system_calls.ioctl(port_fd, PPRSTATUS, &byte);
        }
        return byte;
    }
};

PpdevPort ppdev_port;

// A chip's run in a child process of its own (a production loop) uses the claim of the
// process that made it, and must not give it up on its way out: the loop goes on with it.
void release_port()
{
    if (port_fd >= 0 && !in_child_process()) {
        system_calls.ioctl(port_fd, PPRELEASE, nullptr);
        system_calls.close(port_fd);
        port_fd = -1;
    }
}

bool names_usb_printer(const char* path)
{
    return std::strstr(path, "usb/lp") != nullptr || std::strstr(path, "usblp") != nullptr;
}

[[noreturn]] void open_failed(const char* path, int error)
{
    switch (error) {
    case ENOENT:
        if (!system_calls.any_node_like("/dev/parport*")) {
            port_open_failed("%s: no such device, and there is no /dev/parport* at all: the "
                             "ppdev driver is not loaded. Load it with \"modprobe ppdev\" (as "
                             "root) and run again.\n",
                             path);
        }
        port_open_failed("%s: no such device. Name one of the ports that exist (ls "
                         "/dev/parport*) in VIZEZORO_PORT.\n",
                         path);
    case ENXIO:
    case ENODEV:
        port_open_failed("%s: no parallel port answers behind this device node. Check that "
                         "the port exists and is enabled (ls /proc/sys/dev/parport/) and that "
                         "the ppdev driver is loaded (\"modprobe ppdev\").\n",
                         path);
    case EACCES:
    case EPERM:
        port_open_failed("%s: permission denied. Join the group that owns the device, usually "
                         "lp (\"sudo usermod -aG lp $USER\", then log in again), or give "
                         "yourself access to it with a udev rule.\n",
                         path);
    case EBUSY:
        port_open_failed("%s: the port is busy: another driver holds it, most likely the lp "
                         "printer driver. Unload that with \"rmmod lp\" (as root) and run "
                         "again.\n",
                         path);
    default:
        port_open_failed("%s: cannot open the port: %s. Check the device named in "
                         "VIZEZORO_PORT.\n",
                         path, std::strerror(error));
    }
}

[[noreturn]] void claim_failed(const char* path, int error)
{
    switch (error) {
    case EBUSY:
        open_failed(path, error);
    case ENXIO:
    case ENODEV:
        port_open_failed("%s: no parallel port answers behind this device node, or another "
                         "program holds it for itself. Check that the port exists (ls "
                         "/proc/sys/dev/parport/) and that no other program is using it.\n",
                         path);
    case ENOTTY:
    case EINVAL:
        port_open_failed("%s: not a parallel port of the ppdev driver. Name a /dev/parportN "
                         "device in VIZEZORO_PORT.\n",
                         path);
    default:
        port_open_failed("%s: cannot claim the port: %s. Check the device named in "
                         "VIZEZORO_PORT.\n",
                         path, std::strerror(error));
    }
}

// The refusal is the same for a path that names nothing, one in a folder the operator may
// not read, and a file of another kind: it tells nothing that the operator's own rights
// would not.
[[noreturn]] void refuse_with_extra_rights(const char* path)
{
    port_open_failed("%s: not opened: this program runs with extra rights (it is installed "
                     "setuid or setgid), and with them it opens nothing but a parallel port of "
                     "the ppdev driver, a character device such as /dev/parport0. Name one in "
                     "VIZEZORO_PORT.\n",
                     path);
}

bool is_ppdev_node(const struct stat& info)
{
    return S_ISCHR(info.st_mode) && major(info.st_rdev) == PPDEV_MAJOR;
}

bool same_node(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// Installed setuid root, or setgid to the port's group, the program uses its extra rights
// on nothing but what they were given for, although the path is the operator's. The path is
// first taken as a bare reference (O_PATH): that opens no driver and reads or writes
// nothing, and shows what the path leads to. Only a ppdev device is then opened for real,
// through that same reference, so that the path cannot be swapped in between; the opened
// descriptor is checked once more before any ioctl. A symbolic link is followed: what counts
// is the device it leads to, not its name.
int open_node_with_extra_rights(const char* path)
{
    const int reference = system_calls.open(path, O_PATH | O_CLOEXEC);
    if (reference < 0) {
        refuse_with_extra_rights(path);
    }
    struct stat checked {};
    if (system_calls.fstat(reference, &checked) != 0 || !is_ppdev_node(checked)) {
        system_calls.close(reference);
        refuse_with_extra_rights(path);
    }
    char through[40];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", reference);
    const int fd = system_calls.open(through, O_RDWR);
    const int error = errno;
    system_calls.close(reference);
    if (fd < 0 && error == ENOENT) {
        port_open_failed("%s: cannot open the port: /proc is not mounted, and a program with "
                         "extra rights opens the port only through /proc/self/fd.\n",
                         path);
    }
    if (fd < 0) {
        open_failed(path, error);
    }
    struct stat opened {};
    if (system_calls.fstat(fd, &opened) != 0 || !same_node(opened, checked)) {
        system_calls.close(fd);
        refuse_with_extra_rights(path);
    }
    return fd;
}

int open_node(const char* path)
{
    if (holds_extra_privileges()) {
        return open_node_with_extra_rights(path);
    }
    const int fd = system_calls.open(path, O_RDWR);
    if (fd < 0) {
        open_failed(path, errno);
    }
    return fd;
}

// 0, or the errno of the failed claim. The claim waits while another driver is using the
// port (a print job, say); a signal ends that wait, and it is taken up again.
int claim(int fd)
{
    while (system_calls.ioctl(fd, PPCLAIM, nullptr) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

bool means_not_supported(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

void open_ppdev_port(const char* path)
{
    if (names_usb_printer(path)) {
        port_open_failed("%s: a USB printer adapter cannot drive the programmer: it passes "
                         "print data only, not single port lines. Connect the programmer to a "
                         "real parallel port (on the mainboard or a PCI or PCIe card) and name "
                         "its /dev/parportN.\n",
                         path);
    }
    int fd = open_node(path);
    // Exclusive use keeps every other driver off the port for the whole run. A kernel without
    // PPEXCL still gives a claim that nobody can preempt, which is enough.
    bool exclusive = true;
    if (system_calls.ioctl(fd, PPEXCL, nullptr) != 0) {
        const int error = errno;
        if (!means_not_supported(error)) {
            claim_failed(path, error);
        }
        exclusive = false;
    }
    int error = claim(fd);
    if (error == ENXIO && exclusive) {
        // The kernel refuses exclusive registration while another driver (the lp printer
        // driver, usually) is merely registered on the port. A plain claim still holds the
        // port for the whole run, as the other driver cannot preempt it.
        system_calls.close(fd);
        fd = open_node(path);
        error = claim(fd);
    }
    if (error != 0) {
        claim_failed(path, error);
    }
    port_fd = fd;
    at_leaving(release_port);
    drop_extra_privileges();
    // The registers are driven as plain bits; the port must not run any IEEE 1284
    // handshake of its own.
    int mode = IEEE1284_MODE_COMPAT;
    if (system_calls.ioctl(fd, PPSETMODE, &mode) != 0) {
        port_open_failed("%s: cannot set the port to compatibility mode: %s. Check the port "
                         "settings in the BIOS setup.\n",
                         path, std::strerror(errno));
    }
    install_port_backend(&ppdev_port);
}
