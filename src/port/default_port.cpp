// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/default_port.h"

#include "os/system_calls.h"
#include "port/direct_port.h"
#include "port/port_failure.h"
#include "port/ppdev_port.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* DEFAULT_PPDEV_NODE = "/dev/parport0";

} // namespace

void open_default_port()
{
    if (system_calls.node_exists(DEFAULT_PPDEV_NODE)) {
        open_ppdev_port(DEFAULT_PPDEV_NODE);
        return;
    }
    const int direct_error = request_direct_access();
    if (direct_error == 0) {
        install_direct_port();
        return;
    }
    const char* usb_note = system_calls.any_node_like("/dev/usb/lp*")
                               ? " A USB printer adapter (/dev/usb/lp*) cannot drive the "
                                 "programmer: it needs a real parallel port."
                               : "";
    // Only a refusal is mended by more rights; any other failure (a kernel without ioperm,
    // ENOSYS) is named as it is.
    if (system_calls.direct_io_supported && direct_error != EPERM && direct_error != EACCES) {
        port_open_failed("%s: no such device, and direct access to I/O ports 0x378-0x37B "
                         "failed: %s.%s Load the ppdev driver (\"modprobe ppdev\") with the "
                         "programmer on a parallel port; for a dry run without hardware, set "
                         "VIZEZORO_PORT=sim.\n",
                         DEFAULT_PPDEV_NODE, std::strerror(direct_error), usb_note);
    }
    if (system_calls.direct_io_supported) {
        port_open_failed("%s: no such device, and direct access to I/O ports 0x378-0x37B was "
                         "refused.%s Load the ppdev driver (\"modprobe ppdev\") with the "
                         "programmer on a parallel port, or run as root for direct access "
                         "(VIZEZORO_PORT=direct); for a dry run without hardware, set "
                         "VIZEZORO_PORT=sim.\n",
                         DEFAULT_PPDEV_NODE, usb_note);
    }
    port_open_failed("%s: no such device, and direct register access is not supported on this "
                     "machine.%s Load the ppdev driver (\"modprobe ppdev\") with the programmer "
                     "on a parallel port; for a dry run without hardware, set "
                     "VIZEZORO_PORT=sim.\n",
                     DEFAULT_PPDEV_NODE, usb_note);
}
