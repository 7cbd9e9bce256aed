/*
 * Decides at start-up which backend carries the port accesses, from the value of VIZEZORO_PORT. A
 * named choice goes straight to its opener; without one, the default ppdev node is tried first and
 * direct register access second. When neither is available, the message is picked by why direct
 * access failed, so that the operator is told only of remedies that can help. Failures end in
 * port_open_failed, which prints to standard error and leaves the process with status 1.
 */
#include "platform/port_access.h"

#include "platform/fd_write.h"
#include "platform/port_os.h"
#include "platform/process.h"
#include "sim/simulator.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* DEFAULT_PPDEV_NODE = "/dev/parport0";

void open_default_port()
{
    // A node that exists settles the choice: direct access is not tried after it.
    if (port_os.node_exists(DEFAULT_PPDEV_NODE)) {
        open_ppdev_port(DEFAULT_PPDEV_NODE);
        return;
    }
    // 0 means that access was granted; otherwise this is the errno that picks the message below.
    const int direct_error = request_direct_access();
    if (direct_error == 0) {
        install_direct_port();
        return;
    }
    const char* usb_note = port_os.any_node_like("/dev/usb/lp*")
                               ? " A USB printer adapter (/dev/usb/lp*) cannot drive the "
                                 "programmer: it needs a real parallel port."
                               : "";
    // Only a refusal is mended by more rights; any other failure (a kernel without ioperm,
    // ENOSYS) is named as it is.
    if (port_os.direct_io_supported && direct_error != EPERM && direct_error != EACCES) {
        // The messages rely on port_open_failed not returning: after this one, control would
        // otherwise run on into the next.
        port_open_failed("%s: no such device, and direct access to I/O ports 0x378-0x37B "
                         "failed: %s.%s Load the ppdev driver (\"modprobe ppdev\") with the "
                         "programmer on a parallel port; for a dry run without hardware, set "
                         "VIZEZORO_PORT=sim.\n",
                         DEFAULT_PPDEV_NODE, std::strerror(direct_error), usb_note);
    }
    if (port_os.direct_io_supported) {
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

} // namespace

void port_open_failed(const char* format, ...)
{
    char local[1024] = "vizezoro: ";
    const std::size_t prefix = std::strlen(local);
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the copy for a possible second pass must be taken
    // before it.
    va_copy(again, args);
    const int length = std::vsnprintf(local + prefix, sizeof local - prefix, format, args);
    va_end(args);
    // A message with a long path in it is written whole, its line end included.
    char* message = local;
    // vsnprintf returns the full length without the terminator. The prefix takes 10 characters, so
    // a text of 1013 still fits in local and one of 1014 needs the larger buffer.
    if (length > 0 && prefix + std::size_t(length) >= sizeof local) {
        message = static_cast<char*>(std::malloc(prefix + std::size_t(length) + 1));
        if (message != nullptr) {
            std::memcpy(message, local, prefix);
            std::vsnprintf(message + prefix, std::size_t(length) + 1, format, again);
        } else {
            message = local;
            // Without memory the cut message is sent: its terminator is at index 1023, so the line
            // end replaces the last character kept, at 1022.
            local[sizeof local - 2] = '\n';
        }
    }
    va_end(again);
    fd_write_all(STDERR_FILENO, message, std::strlen(message));
    leave_process(1);
}

void open_port(const char* choice)
{
    // Set but empty counts as unset.
    if (choice == nullptr || choice[0] == '\0') {
        open_default_port();
    } else if (std::strcmp(choice, "sim") == 0) {
        // The simulator reads and writes files the operator names: never with rights that
        // were only meant for the port.
        drop_extra_privileges();
        open_simulated_programmer();
    } else if (std::strcmp(choice, "direct") == 0) {
        open_direct_port();
    } else if (std::strchr(choice, '/') != nullptr) {
        open_ppdev_port(choice);
    } else {
        port_open_failed("VIZEZORO_PORT=%s: not a port. Set it to a ppdev device such as "
                         "/dev/parport0, to direct, or to sim for a dry run without "
                         "hardware.\n",
                         choice);
    }
}

void open_port_from_environment() { open_port(std::getenv("VIZEZORO_PORT")); }
