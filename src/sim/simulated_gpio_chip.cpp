// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/simulated_gpio_chip.h"

#include "os/system_calls.h"
#include "port/connector_pins.h"
#include "sim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <string_view>

namespace {

constexpr const char* CHIP_PATH = "sim:gpiochip0";
constexpr const char* CHIP_NAME = "gpiochip0";
constexpr const char* CHIP_LABEL = "simulated NOPPP board";
// As many lines as a Raspberry Pi's main GPIO chip has.
constexpr std::uint32_t CHIP_LINES = 54;

// The board's pins as VIZEZORO_GPIO_LINES numbers them, each with the level it carries; pin 11,
// which the board drives and the PC reads, has none.
struct BoardPin {
    unsigned number;
    bool ConnectorPins::*level;
};
constexpr BoardPin BOARD_PINS[] = {
    {1, &ConnectorPins::clock},     {2, &ConnectorPins::supply_2},   {14, &ConnectorPins::data_out},
    {16, &ConnectorPins::supply_1}, {17, &ConnectorPins::direction}, {11, nullptr},
};
constexpr unsigned BOARD_PIN_COUNT = sizeof BOARD_PINS / sizeof BOARD_PINS[0];

// The line that a pin of the board is wired to.
struct Wire {
    std::uint32_t offset = 0;
    bool inverted = false; // through an inverting buffer
};

// One requested line: where it is wired and how it was asked for.
struct RequestedLine {
    const BoardPin* pin = nullptr; // nullptr when no pin of the board is on this line
    bool board_inverts = false;
    bool output = false;
    bool active_low = false;
    bool value = false; // the logical value last set (outputs)
};

struct SimulatedChip {
    SystemCalls system{};
    SimulatedProgrammer* board = nullptr;
    bool wired = false;
    Wire wiring[BOARD_PIN_COUNT];
    int chip_fd = -1;
    int request_fd = -1;
    RequestedLine lines[GPIO_V2_LINES_MAX];
    unsigned line_count = 0;
    ConnectorPins pins = PINS_AT_REST;
};

SimulatedChip chip;

bool is_chip_fd(int fd) { return fd >= 0 && fd == chip.chip_fd; }
bool is_request_fd(int fd) { return fd >= 0 && fd == chip.request_fd; }

int fail(int error)
{
    errno = error;
    return -1;
}

// A descriptor of its own for the chip and the request, so that nothing else gets the
// same number.
int new_descriptor() { return chip.system.open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool read_number(std::string_view text, std::uint32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end;
}

// The board's wiring, read here rather than with the backend's reader, as the memory file is:
// a fault in the backend's reading must reach the board as wrong pin levels instead of being
// repeated on the board's side, where it would cancel out. Items "PIN=LINE", or "PIN=!LINE"
// for a line through an inverting buffer, separated by commas; true only when each of the six
// pins is given a line once. The backend refuses any other wiring before it requests a line.
bool read_wiring(const char* text, Wire (&wiring)[BOARD_PIN_COUNT])
{
    Wire wires[BOARD_PIN_COUNT];
    bool given[BOARD_PIN_COUNT] = {};
    std::string_view rest = text == nullptr ? "" : text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        std::string_view line = item.substr(equals + 1);
        Wire wire;
        wire.inverted = line.starts_with('!');
        if (wire.inverted) {
            line.remove_prefix(1);
        }
        std::uint32_t number = 0;
        if (!read_number(item.substr(0, equals), number) || !read_number(line, wire.offset)) {
            return false;
        }
        unsigned pin = 0;
        while (pin < BOARD_PIN_COUNT && BOARD_PINS[pin].number != number) {
            ++pin;
        }
        if (pin == BOARD_PIN_COUNT || given[pin]) {
            return false;
        }
        given[pin] = true;
        wires[pin] = wire;
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    for (const bool pin_given : given) {
        if (!pin_given) {
            return false;
        }
    }
    std::copy(wires, wires + BOARD_PIN_COUNT, wiring);
    return true;
}

// The pins as the output lines now drive them: the logical value, made physical by the
// active-low flag, then through the board's buffer.
ConnectorPins driven_pins()
{
    ConnectorPins pins = chip.pins;
    for (unsigned i = 0; i < chip.line_count; ++i) {
        const RequestedLine& line = chip.lines[i];
        if (line.output && line.pin != nullptr && line.pin->level != nullptr) {
            pins.*line.pin->level = (line.value != line.active_low) != line.board_inverts;
        }
    }
    return pins;
}

std::uint64_t flags_of(const gpio_v2_line_config& config, unsigned line)
{
    for (unsigned a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
        const gpio_v2_line_config_attribute& attribute = config.attrs[a];
        if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (attribute.mask >> line & 1)) {
            return attribute.attr.flags;
        }
    }
    return config.flags;
}

bool initial_value_of(const gpio_v2_line_config& config, unsigned line)
{
    for (unsigned a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
        const gpio_v2_line_config_attribute& attribute = config.attrs[a];
        if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES &&
            (attribute.mask >> line & 1)) {
            return (attribute.attr.values >> line & 1) != 0;
        }
    }
    return false;
}

template <typename T, std::size_t N> bool all_zero(const T (&items)[N])
{
    return std::all_of(items, items + N, [](T item) { return item == 0; });
}

// 0, or the errno the kernel gives a line's flags: it refuses what it does not know,
// contradictory directions, an edge or a drive without the direction it needs, a bias
// without a direction, and two biases at once. This chip has no hardware timestamps.
int flags_error(std::uint64_t flags)
{
    constexpr std::uint64_t DIRECTION = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
    constexpr std::uint64_t EDGE = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
    constexpr std::uint64_t DRIVE = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
    constexpr std::uint64_t BIAS = GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                   GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                   GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    constexpr std::uint64_t KNOWN = GPIO_V2_LINE_FLAG_ACTIVE_LOW | DIRECTION | EDGE | DRIVE | BIAS |
                                    GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME |
                                    GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE;
    if ((flags & ~KNOWN) != 0) {
        return EINVAL;
    }
    if ((flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE) != 0) {
        return EOPNOTSUPP;
    }
    const bool input = (flags & GPIO_V2_LINE_FLAG_INPUT) != 0;
    const bool output = (flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
    const std::uint64_t bias = flags & BIAS;
    if ((input && output) || ((flags & EDGE) != 0 && !input) || (flags & DRIVE) == DRIVE ||
        ((flags & DRIVE) != 0 && !output) || (bias != 0 && !input && !output) ||
        (bias & (bias - 1)) != 0) {
        return EINVAL;
    }
    return 0;
}

// 0, or the errno the kernel gives a request before it takes any line: padding that is not
// zero, attributes past the count, and each line's flags.
int request_error(const gpio_v2_line_request& request)
{
    const gpio_v2_line_config& config = request.config;
    if (request.num_lines == 0 || request.num_lines > GPIO_V2_LINES_MAX ||
        config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX || !all_zero(request.padding) ||
        !all_zero(config.padding)) {
        return EINVAL;
    }
    for (unsigned a = 0; a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
        const gpio_v2_line_config_attribute& attribute = config.attrs[a];
        const bool unused = a >= config.num_attrs;
        if (attribute.attr.padding != 0 ||
            (unused &&
             (attribute.mask != 0 || attribute.attr.id != 0 || attribute.attr.values != 0))) {
            return EINVAL;
        }
    }
    for (unsigned i = 0; i < request.num_lines; ++i) {
        if (const int error = flags_error(flags_of(config, i)); error != 0) {
            return error;
        }
    }
    return 0;
}

int request_lines(gpio_v2_line_request& request)
{
    if (chip.request_fd >= 0) {
        return fail(EBUSY);
    }
    if (const int error = request_error(request); error != 0) {
        return fail(error);
    }
    for (unsigned i = 0; i < request.num_lines; ++i) {
        if (request.offsets[i] >= CHIP_LINES) {
            return fail(EINVAL);
        }
    }
    chip.line_count = request.num_lines;
    for (unsigned i = 0; i < request.num_lines; ++i) {
        RequestedLine& line = chip.lines[i];
        line = RequestedLine{};
        const std::uint64_t flags = flags_of(request.config, i);
        line.output = (flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
        line.active_low = (flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
        line.value = line.output && initial_value_of(request.config, i);
        for (unsigned pin = 0; chip.wired && pin < BOARD_PIN_COUNT; ++pin) {
            if (chip.wiring[pin].offset == request.offsets[i]) {
                line.pin = &BOARD_PINS[pin];
                line.board_inverts = chip.wiring[pin].inverted;
            }
        }
    }
    chip.request_fd = new_descriptor();
    if (chip.request_fd < 0) {
        return -1;
    }
    request.fd = chip.request_fd;
    // The outputs take their first values as they are requested, with no access of their own.
    chip.pins = driven_pins();
    chip.board->claim_pins(chip.pins);
    return 0;
}

int set_values(const gpio_v2_line_values& values)
{
    for (unsigned i = 0; i < chip.line_count; ++i) {
        if ((values.mask >> i & 1) != 0 && chip.lines[i].output) {
            chip.lines[i].value = (values.bits >> i & 1) != 0;
        }
    }
    chip.pins = driven_pins();
    chip.board->write_pins(chip.pins);
    return 0;
}

int get_values(gpio_v2_line_values& values)
{
    const bool pin_11 = chip.board->read_pin_11();
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < chip.line_count; ++i) {
        const RequestedLine& line = chip.lines[i];
        bool value = line.value;
        if (!line.output) {
            // A line on no pin, or on one of the board's inputs, floats: it reads low.
            const bool on_pin_11 = line.pin != nullptr && line.pin->number == 11;
            const bool physical = on_pin_11 ? pin_11 != line.board_inverts : false;
            value = physical != line.active_low;
        }
        if ((values.mask >> i & 1) != 0 && value) {
            bits |= std::uint64_t(1) << i;
        }
    }
    values.bits = bits;
    return 0;
}

int chip_info(gpiochip_info& info)
{
    info = {};
    std::strncpy(info.name, CHIP_NAME, sizeof info.name - 1);
    std::strncpy(info.label, CHIP_LABEL, sizeof info.label - 1);
    info.lines = CHIP_LINES;
    return 0;
}

int simulated_open(const char* path, int flags)
{
    if (std::strcmp(path, CHIP_PATH) != 0) {
        return chip.system.open(path, flags);
    }
    if (chip.chip_fd >= 0) {
        return fail(EBUSY);
    }
    chip.chip_fd = new_descriptor();
    return chip.chip_fd;
}

int simulated_close(int fd)
{
    if (is_chip_fd(fd)) {
        chip.chip_fd = -1;
    } else if (is_request_fd(fd)) {
        // The lines keep the levels they were last given, as the kernel leaves them.
        chip.request_fd = -1;
    }
    return chip.system.close(fd);
}

int simulated_ioctl(int fd, unsigned long request, void* argument)
{
    if (is_chip_fd(fd)) {
        switch (request) {
        case GPIO_GET_CHIPINFO_IOCTL:
            return chip_info(*static_cast<gpiochip_info*>(argument));
        case GPIO_V2_GET_LINE_IOCTL:
            return request_lines(*static_cast<gpio_v2_line_request*>(argument));
        default:
            return fail(EINVAL);
        }
    }
    if (is_request_fd(fd)) {
        switch (request) {
        case GPIO_V2_LINE_SET_VALUES_IOCTL:
            return set_values(*static_cast<gpio_v2_line_values*>(argument));
        case GPIO_V2_LINE_GET_VALUES_IOCTL:
            return get_values(*static_cast<gpio_v2_line_values*>(argument));
        default:
            return fail(EINVAL);
        }
    }
    return chip.system.ioctl(fd, request, argument);
}

} // namespace

const char* attach_simulated_gpio_chip()
{
    chip.board = &start_simulated_programmer();
    // A wiring that is not whole leaves the chip with nothing wired.
    chip.wired = read_wiring(std::getenv("VIZEZORO_GPIO_LINES"), chip.wiring);
    chip.system = system_calls;
    system_calls.open = simulated_open;
    system_calls.close = simulated_close;
    system_calls.ioctl = simulated_ioctl;
    return CHIP_PATH;
}
