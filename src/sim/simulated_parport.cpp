// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/simulated_parport.h"

#include "os/system_calls.h"
#include "port/parallel_port.h"
#include "sim/simulator.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace {

constexpr const char* DEVICE_PATH = "sim:parport0";

struct SimulatedParport {
    SystemCalls system{};
    SimulatedProgrammer* board = nullptr;
    int fd = -1;
    // The port comes up with the board switched off, as the program leaves it.
    std::uint8_t data = DATA_AT_REST;
    std::uint8_t control = CONTROL_AT_REST;
};

SimulatedParport port;

int fail(int error)
{
    errno = error;
    return -1;
}

int simulated_open(const char* path, int flags)
{
    if (std::strcmp(path, DEVICE_PATH) != 0) {
        return port.system.open(path, flags);
    }
    if (port.fd >= 0) {
        return fail(EBUSY);
    }
    // A descriptor of its own, so that nothing else gets the same number.
    port.fd = port.system.open("/dev/null", O_RDONLY | O_CLOEXEC);
    return port.fd;
}

int simulated_close(int fd)
{
    if (fd >= 0 && fd == port.fd) {
        port.fd = -1;
    }
    return port.system.close(fd);
}

int simulated_ioctl(int fd, unsigned long request, void* argument)
{
    if (fd < 0 || fd != port.fd) {
        return port.system.ioctl(fd, request, argument);
    }
    auto* byte = static_cast<unsigned char*>(argument);
    switch (request) {
    case PPEXCL:
    case PPCLAIM:
    case PPRELEASE:
    case PPSETMODE:
        return 0;
    case PPWDATA:
        port.data = *byte;
        port.board->write_pins(connector_pins(board_levels(port.data, port.control)));
        return 0;
    case PPWCONTROL:
        port.control = *byte;
        port.board->write_pins(connector_pins(board_levels(port.data, port.control)));
        return 0;
    case PPRSTATUS:
        *byte = status_register(port.board->read_pin_11());
        return 0;
    default:
        return fail(EINVAL);
    }
}

} // namespace

const char* attach_simulated_parport()
{
    port.board = &start_simulated_programmer();
    port.system = system_calls;
    system_calls.open = simulated_open;
    system_calls.close = simulated_close;
    system_calls.ioctl = simulated_ioctl;
    return DEVICE_PATH;
}
