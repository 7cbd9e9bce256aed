// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/direct_port.h"

#include "os/system_calls.h"
#include "port/port_failure.h"
#include "port/privileges.h"

#include <cerrno>
#include <cstring>

namespace {

class DirectPort final : public ParallelPortBackend {
public:
    void write_byte(PortRegister reg, std::uint8_t value) override
    {
        system_calls.outb(value, direct_port_address(reg));
    }
    void write_word(PortRegister reg, std::uint16_t value) override
    {
        system_calls.outw(value, direct_port_address(reg));
    }
    std::uint8_t read_byte(PortRegister reg) override
    {
        return system_calls.inb(direct_port_address(reg));
    }
};

DirectPort direct_port;

} // namespace

int request_direct_access()
{
    if (!system_calls.direct_io_supported) {
        return ENOSYS;
    }
    return system_calls.ioperm(DIRECT_PORT_BASE, DIRECT_PORT_SPAN, 1) == 0 ? 0 : errno;
}

void install_direct_port()
{
    drop_extra_privileges();
    install_port_backend(&direct_port);
}

void open_direct_port()
{
    if (!system_calls.direct_io_supported) {
        port_open_failed("I/O ports 0x378-0x37B: direct register access is not supported on "
                         "this machine (only on x86 PCs running Linux). Go through the ppdev "
                         "driver instead: VIZEZORO_PORT=/dev/parport0.\n");
    }
    const int error = request_direct_access();
    if (error == EPERM || error == EACCES) {
        port_open_failed("I/O ports 0x378-0x37B: direct access refused: it needs root or the "
                         "CAP_SYS_RAWIO capability. Run the program as root (or install it "
                         "setuid root: it gives up root right after taking the port), or go "
                         "through the ppdev driver: VIZEZORO_PORT=/dev/parport0.\n");
    }
    if (error != 0) {
        port_open_failed("I/O ports 0x378-0x37B: direct access failed: %s. Go through the "
                         "ppdev driver instead: VIZEZORO_PORT=/dev/parport0.\n",
                         std::strerror(error));
    }
    install_direct_port();
}
