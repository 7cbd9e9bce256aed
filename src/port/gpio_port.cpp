// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// One line request holds all six lines, so that one ioctl sets every output pin at once: a
// line change becomes exactly one GPIO_V2_LINE_SET_VALUES_IOCTL and a sample one
// GPIO_V2_LINE_GET_VALUES_IOCTL, each changing or sampling the pins in the same order and at
// the same moments as a parallel port's register accesses. The kernel's active-low flag carries the
// inversion of a line marked '!', so the values here are always the connector's levels.
#include "port/gpio_port.h"

#include "os/process.h"
#include "os/system_calls.h"
#include "port/connector_pins.h"
#include "port/gpio_lines.h"
#include "port/port_failure.h"
#include "port/privileges.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>

namespace {

constexpr const char* CONSUMER = "vizezoro";
constexpr std::uint64_t OUTPUTS_MASK = (1U << GPIO_OUTPUTS) - 1;
constexpr std::uint64_t INPUT_MASK = 1U << GPIO_PIN_11;

int request_fd = -1;

// The request's value bits of the five outputs for the levels `pins`.
std::uint64_t output_bits(const ConnectorPins& pins)
{
    const bool levels[GPIO_OUTPUTS] = {pins.clock, pins.supply_2, pins.data_out, pins.supply_1,
                                       pins.direction};
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < GPIO_OUTPUTS; ++i) {
        bits |= levels[i] ? std::uint64_t(1) << i : 0;
    }
    return bits;
}

// Each change sets the five outputs at once, one ioctl; each sample is one ioctl that reads
// the input.
class GpioPort final : public ImmediatePort {
public:
    void change(const LineChange& change) override
    {
        gpio_v2_line_values values{};
        values.mask = OUTPUTS_MASK;
        values.bits = output_bits(connector_pins(change.levels));
        system_calls.ioctl(request_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
    }

    bool sample_now() override
    {
        gpio_v2_line_values values{};
        values.mask = INPUT_MASK;
        system_calls.ioctl(request_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
        return (values.bits & INPUT_MASK) != 0;
    }
};

GpioPort gpio_port;

// Runs after the programmer has been switched off: the lines are left at those levels.
void release_lines()
{
    if (request_fd >= 0) {
        system_calls.close(request_fd);
        request_fd = -1;
    }
}

[[noreturn]] void open_failed(const char* path, int error)
{
    switch (error) {
    case ENOENT: {
        char chips[512];
        system_calls.nodes_like("/dev/gpiochip*", chips, sizeof chips);
        if (chips[0] == '\0') {
            port_open_failed("%s: no such GPIO chip, and there is no /dev/gpiochip* at all: "
                             "this machine has no GPIO chip, or its kernel no GPIO character "
                             "device. For a dry run without hardware, set VIZEZORO_PORT=sim.\n",
                             path);
        }
        // The first chip, by its bare name, as the example.
        const char* first = std::strncmp(chips, "/dev/", 5) == 0 ? chips + 5 : chips;
        const int first_length = int(std::strcspn(first, " "));
        port_open_failed("%s: no such GPIO chip. The GPIO chips here: %s. Name one in "
                         "VIZEZORO_PORT, for example gpio:%.*s.\n",
                         path, chips, first_length, first);
    }
    case EACCES:
    case EPERM:
        // The Debian package's udev rule gives the chips to plugdev; Raspberry Pi OS's own,
        // which comes after it, to gpio.
        port_open_failed("%s: permission denied. Join the group that owns the chip: plugdev "
                         "with the Debian package's udev rule (\"sudo usermod -aG plugdev "
                         "$USER\", then log in again), gpio on Raspberry Pi OS; elsewhere give "
                         "a group the chip with a udev rule, SUBSYSTEM==\"gpio\", "
                         "KERNEL==\"gpiochip[0-9]*\", GROUP=\"plugdev\", MODE=\"0660\".\n",
                         path);
    default:
        port_open_failed("%s: cannot open the GPIO chip: %s. Check the chip named in "
                         "VIZEZORO_PORT.\n",
                         path, std::strerror(error));
    }
}

// Another program or a kernel driver (an interface turned on in the Pi's configuration, say)
// holds one of the lines: the kernel's line info names the line's consumer.
[[noreturn]] void line_busy(const char* path, int chip_fd, const GpioLines& lines)
{
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        gpio_v2_line_info info{};
        info.offset = lines.pins[i].offset;
        if (system_calls.ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0 ||
            (info.flags & GPIO_V2_LINE_FLAG_USED) == 0) {
            continue;
        }
        char consumer[sizeof info.consumer + 3] = "an unnamed consumer";
        if (info.consumer[0] != '\0') {
            std::snprintf(consumer, sizeof consumer, "\"%.*s\"", int(sizeof info.consumer - 1),
                          info.consumer);
        }
        port_open_failed("%s: line %u (pin %u) is in use by %s. Stop the program that holds "
                         "it, or turn off the interface or driver that claims it, or give pin "
                         "%u another line in VIZEZORO_GPIO_LINES.\n",
                         path, info.offset, GPIO_CONNECTOR_PIN[i], consumer, GPIO_CONNECTOR_PIN[i]);
    }
    port_open_failed("%s: one of the lines is in use by another program or driver. Stop it, "
                     "or give the pins other lines in VIZEZORO_GPIO_LINES.\n",
                     path);
}

gpio_v2_line_request line_request(const GpioLines& lines)
{
    gpio_v2_line_request request{};
    std::strncpy(request.consumer, CONSUMER, sizeof request.consumer - 1);
    request.num_lines = GPIO_PINS;
    std::uint64_t inverted_outputs = 0;
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        request.offsets[i] = lines.pins[i].offset;
        if (i < GPIO_OUTPUTS && lines.pins[i].inverted) {
            inverted_outputs |= std::uint64_t(1) << i;
        }
    }
    gpio_v2_line_config& config = request.config;
    config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // The outputs come up at the levels of a board switched off: the request itself sets
    // them, so no pin shows another level for a moment.
    gpio_v2_line_config_attribute& initial = config.attrs[config.num_attrs++];
    initial.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    initial.attr.values = output_bits(PINS_AT_REST);
    initial.mask = OUTPUTS_MASK;
    if (inverted_outputs != 0) {
        gpio_v2_line_config_attribute& inverted = config.attrs[config.num_attrs++];
        inverted.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
        inverted.attr.flags = GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW;
        inverted.mask = inverted_outputs;
    }
    gpio_v2_line_config_attribute& input = config.attrs[config.num_attrs++];
    input.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    input.attr.flags = GPIO_V2_LINE_FLAG_INPUT |
                       (lines.pins[GPIO_PIN_11].inverted ? GPIO_V2_LINE_FLAG_ACTIVE_LOW : 0);
    input.mask = INPUT_MASK;
    return request;
}

} // namespace

std::string gpio_chip_path(const char* name)
{
    return std::strchr(name, '/') != nullptr ? std::string(name) : "/dev/" + std::string(name);
}

void open_gpio_port(const char* path)
{
    // The GPIO chip needs no rights beyond its group; a set-id program has no business with
    // the operator's choice of chip and line.
    if (holds_extra_privileges()) {
        port_open_failed("%s: not opened: this program runs with extra rights (it is installed "
                         "setuid or setgid), and with them it opens nothing but a parallel "
                         "port of the ppdev driver. GPIO lines need no extra rights: run a copy "
                         "without the set-id bit, as a member of the chip's group (gpio on "
                         "Raspberry Pi OS).\n",
                         path);
    }
    GpioLines lines;
    std::string error;
    if (!parse_gpio_lines(std::getenv("VIZEZORO_GPIO_LINES"), lines, error)) {
        port_open_failed("%s\n", error.c_str());
    }
    const int chip_fd = system_calls.open(path, O_RDWR | O_CLOEXEC);
    if (chip_fd < 0) {
        open_failed(path, errno);
    }
    gpiochip_info chip{};
    if (system_calls.ioctl(chip_fd, GPIO_GET_CHIPINFO_IOCTL, &chip) != 0) {
        const int info_error = errno;
        system_calls.close(chip_fd);
        if (info_error == ENOTTY || info_error == EINVAL) {
            port_open_failed("%s: not a GPIO chip. Name a /dev/gpiochipN in VIZEZORO_PORT, for "
                             "example gpio:gpiochip0.\n",
                             path);
        }
        port_open_failed("%s: cannot read the GPIO chip's information: %s.\n", path,
                         std::strerror(info_error));
    }
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        if (lines.pins[i].offset >= chip.lines) {
            system_calls.close(chip_fd);
            port_open_failed("%s: line %u (pin %u) is past the chip's lines: it has %u (0 to "
                             "%u). Give pin %u a line of this chip in VIZEZORO_GPIO_LINES, or "
                             "name the chip that has the line in VIZEZORO_PORT.\n",
                             path, lines.pins[i].offset, GPIO_CONNECTOR_PIN[i], chip.lines,
                             chip.lines == 0 ? 0 : chip.lines - 1, GPIO_CONNECTOR_PIN[i]);
        }
    }
    gpio_v2_line_request request = line_request(lines);
    if (system_calls.ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        const int request_error = errno;
        if (request_error == EBUSY) {
            line_busy(path, chip_fd, lines);
        }
        system_calls.close(chip_fd);
        port_open_failed("%s: cannot request the lines: %s. Check the lines named in "
                         "VIZEZORO_GPIO_LINES.\n",
                         path, std::strerror(request_error));
    }
    // The request lives on by its own descriptor.
    system_calls.close(chip_fd);
    request_fd = request.fd;
    at_leaving(release_lines);
    install_port_backend(&gpio_port);
}
