// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The GPIO line backend through a fake GPIO chip: every system call it makes is written to
// standard error as one line, so that a death test sees the whole story in order: the wiring
// read, the chip opened, the one line request with each line's direction, flags and first
// value, one value change a register write, one read a status read, and the lines given back
// at the end; or the message of a failure and how far it got.
#include "os/process.h"
#include "os/system_calls.h"
#include "port/parallel_port.h"
#include "run/port_choice.h"
#include "support/fake_os_trace.h"
#include "support/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/gpio.h>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

using ::testing::ExitedWithCode;

// What the fake system answers. An errno of 0 means the call succeeds.
struct FakeGpio {
    const char* lines_variable = GPIO_WIRING; // VIZEZORO_GPIO_LINES; nullptr: unset
    int open_errno = 0;
    const char* chips = "/dev/gpiochip0 /dev/gpiochip1"; // the /dev/gpiochip* that exist
    int chipinfo_errno = 0;
    unsigned chip_lines = 54;
    int request_errno = 0;
    std::uint32_t used_line = 1000; // the line that the line info reports in use
    const char* consumer = "";
    uid_t effective_uid = 1000;
};

FakeGpio fake;
std::uint64_t pin_11_reads = 0; // bit n: the level of pin 11's line at the n-th read

int fake_open(const char* path, int)
{
    trace("open %s\n", path);
    return fake.open_errno != 0 ? fail_with("open", fake.open_errno) : 7;
}

int fake_close(int fd)
{
    trace("close %d\n", fd);
    return 0;
}

// Each line of a request as the kernel resolves it: the first attribute that names the line
// wins over the request's default flags.
std::string describe_request(const gpio_v2_line_request& request)
{
    std::string text = "request " + std::string(request.consumer) + ":";
    const gpio_v2_line_config& config = request.config;
    for (unsigned i = 0; i < request.num_lines; ++i) {
        std::uint64_t flags = config.flags;
        int value = -1;
        bool flags_found = false;
        for (unsigned a = 0; a < config.num_attrs; ++a) {
            const gpio_v2_line_config_attribute& attribute = config.attrs[a];
            if ((attribute.mask >> i & 1) == 0) {
                continue;
            }
            if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && !flags_found) {
                flags = attribute.attr.flags;
                flags_found = true;
            } else if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && value < 0) {
                value = int(attribute.attr.values >> i & 1);
            }
        }
        text += ' ';
        text += std::to_string(request.offsets[i]);
        text += (flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0  ? " out"
                : (flags & GPIO_V2_LINE_FLAG_INPUT) != 0 ? " in"
                                                         : " as-is";
        if ((flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0) {
            text += " active-low";
        }
        if ((flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0) {
            text += '=';
            text += value < 0 ? "?" : std::to_string(value);
        }
        text += i + 1 < request.num_lines ? "," : "";
    }
    return text;
}

int fake_ioctl(int fd, unsigned long request, void* argument)
{
    switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
        trace("ioctl %d chip info\n", fd);
        if (fake.chipinfo_errno != 0) {
            return fail_with("chip info", fake.chipinfo_errno);
        }
        auto* info = static_cast<gpiochip_info*>(argument);
        *info = {};
        std::snprintf(info->name, sizeof info->name, "gpiochip0");
        info->lines = fake.chip_lines;
        return 0;
    }
    case GPIO_V2_GET_LINE_IOCTL: {
        auto* lines = static_cast<gpio_v2_line_request*>(argument);
        trace("ioctl %d %s\n", fd, describe_request(*lines).c_str());
        if (fake.request_errno != 0) {
            return fail_with("request", fake.request_errno);
        }
        lines->fd = 8;
        return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL: {
        auto* info = static_cast<gpio_v2_line_info*>(argument);
        trace("ioctl %d line info %u\n", fd, info->offset);
        if (info->offset == fake.used_line) {
            info->flags = GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT;
            std::snprintf(info->consumer, sizeof info->consumer, "%s", fake.consumer);
        }
        return 0;
    }
    case GPIO_V2_LINE_SET_VALUES_IOCTL: {
        const auto* values = static_cast<gpio_v2_line_values*>(argument);
        trace("ioctl %d set 0x%02llX of 0x%02llX\n", fd,
              static_cast<unsigned long long>(values->bits),
              static_cast<unsigned long long>(values->mask));
        return 0;
    }
    case GPIO_V2_LINE_GET_VALUES_IOCTL: {
        auto* values = static_cast<gpio_v2_line_values*>(argument);
        trace("ioctl %d get 0x%02llX\n", fd, static_cast<unsigned long long>(values->mask));
        values->bits = (pin_11_reads & 1) != 0 ? values->mask & 0x20 : 0;
        pin_11_reads >>= 1;
        return 0;
    }
    default:
        trace("ioctl %d unexpected 0x%lX\n", fd, request);
        return fail_with("ioctl", EINVAL);
    }
}

void fake_nodes_like(const char* pattern, char* names, std::size_t size)
{
    trace("glob %s\n", pattern);
    std::snprintf(names, size, "%s", fake.chips);
}

int fake_getresuid(uid_t* real, uid_t* effective, uid_t* saved)
{
    *real = 1000;
    *effective = *saved = fake.effective_uid;
    return 0;
}

int fake_getresgid(gid_t* real, gid_t* effective, gid_t* saved)
{
    *real = *effective = *saved = 1000;
    return 0;
}

// Opens the port as the program does, then makes the accesses of the line driver: VDD on
// (data bit 0 clear), a clock edge as the 16-bit control write, two status reads with pin 11
// high and then low, and leaves normally.
[[noreturn]] void open_then_use(const FakeGpio& system, const char* choice)
{
    fake = system;
    pin_11_reads = 0b01;
    if (system.lines_variable != nullptr) {
        setenv("VIZEZORO_GPIO_LINES", system.lines_variable, 1);
    } else {
        unsetenv("VIZEZORO_GPIO_LINES");
    }
    system_calls = real_system_calls();
    system_calls.open = fake_open;
    system_calls.close = fake_close;
    system_calls.ioctl = fake_ioctl;
    system_calls.nodes_like = fake_nodes_like;
    system_calls.getresuid = fake_getresuid;
    system_calls.getresgid = fake_getresgid;
    open_port(choice);
    BoardLevels levels = BOARD_OFF;
    levels.vdd_on = true;
    port_change({BoardLine::vdd, levels});
    levels.clock = true;
    port_change({BoardLine::clock, levels});
    // Printed as the status register of a parallel port would read them.
    const std::uint8_t first = status_register(port_read_data_in());
    const std::uint8_t second = status_register(port_read_data_in());
    trace("read 0x%02X 0x%02X\n", first, second);
    leave_process(0);
}

struct GpioCase {
    const char* name;
    const char* choice;
    FakeGpio system;
    std::string output;
};

FakeGpio with(void (*change)(FakeGpio&))
{
    FakeGpio system;
    change(system);
    return system;
}

// The fake system with VIZEZORO_GPIO_LINES set to `lines`.
FakeGpio wired(const char* lines)
{
    FakeGpio system;
    system.lines_variable = lines;
    return system;
}

std::string case_name(const ::testing::TestParamInfo<GpioCase>& param) { return param.param.name; }

// A case shows in the test list and in a failure by the settings it runs with, not as the
// bytes of its record.
void PrintTo(const GpioCase& c, std::ostream* out)
{
    *out << "VIZEZORO_PORT=" << c.choice << " VIZEZORO_GPIO_LINES="
         << (c.system.lines_variable != nullptr ? c.system.lines_variable : "(unset)");
}

class GpioPort : public ::testing::TestWithParam<GpioCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The request: lines in the order 1, 2, 14, 16, 17 (outputs), 11 (the input); the outputs
// start at the levels of a board switched off (clock, data and direction low, both supply
// switches high, off). Then one value change a line change, each time all five outputs at
// the connector's levels (0x0A at rest; VDD on: 0x08; the clock high: 0x09), one read a
// sample, and the request's descriptor closed on the way out.
const std::string PLAIN_REQUEST =
    "ioctl 7 request vizezoro: 17 out=0, 27 out=1, 22 out=0, 23 out=1, 24 out=0, 25 in\n";
const std::string ACCESSES = "close 7\n"
                             "ioctl 8 set 0x08 of 0x1F\nioctl 8 set 0x09 of 0x1F\n"
                             "ioctl 8 get 0x20\nioctl 8 get 0x20\n"
                             "read 0x7F 0xFF\n"
                             "close 8\n";

TEST_P(GpioPort, OpensOrEndsWithTheCauseAndTheFix)
{
    const GpioCase& c = GetParam();
    const bool opens = c.output.ends_with(ACCESSES);
    EXPECT_EXIT(open_then_use(c.system, c.choice), ExitedWithCode(opens ? 0 : 1),
                ::testing::StrEq(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    Opening, GpioPort,
    ::testing::Values(
        GpioCase{"bare_chip_name", "gpio:gpiochip0", FakeGpio{},
                 "open /dev/gpiochip0\nioctl 7 chip info\n" + PLAIN_REQUEST + ACCESSES},
        // '!' is the kernel's active-low flag, the values stay the connector's levels.
        GpioCase{"inverted_lines", "gpio:/dev/gpiochip1",
                 wired("11=!25,17=24,16=!23,14=22,2=!27,1=17"),
                 "open /dev/gpiochip1\nioctl 7 chip info\n"
                 "ioctl 7 request vizezoro: 17 out=0, 27 out active-low=1, 22 out=0, "
                 "23 out active-low=1, 24 out=0, 25 in active-low\n" +
                     ACCESSES}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    EachError, GpioPort,
    ::testing::Values(
        GpioCase{"no_such_chip", "gpio:gpiochip4", with([](FakeGpio& s) { s.open_errno = ENOENT; }),
                 "open /dev/gpiochip4\nopen: ENOENT\nglob /dev/gpiochip*\n"
                 "vizezoro: /dev/gpiochip4: no such GPIO chip. The GPIO chips here: "
                 "/dev/gpiochip0 /dev/gpiochip1. Name one in VIZEZORO_PORT, for example "
                 "gpio:gpiochip0.\n"},
        GpioCase{"no_chip_at_all", "gpio:gpiochip0", with([](FakeGpio& s) {
                     s.open_errno = ENOENT;
                     s.chips = "";
                 }),
                 "open /dev/gpiochip0\nopen: ENOENT\nglob /dev/gpiochip*\n"
                 "vizezoro: /dev/gpiochip0: no such GPIO chip, and there is no /dev/gpiochip* "
                 "at all: this machine has no GPIO chip, or its kernel no GPIO character "
                 "device. For a dry run without hardware, set VIZEZORO_PORT=sim.\n"},
        GpioCase{"permission_denied", "gpio:gpiochip0",
                 with([](FakeGpio& s) { s.open_errno = EACCES; }),
                 "open /dev/gpiochip0\nopen: EACCES\n"
                 "vizezoro: /dev/gpiochip0: permission denied. Join the group that owns the "
                 "chip: plugdev with the Debian package's udev rule (\"sudo usermod -aG "
                 "plugdev $USER\", then log in again), gpio on Raspberry Pi OS; elsewhere give "
                 "a group the chip with a udev rule, SUBSYSTEM==\"gpio\", "
                 "KERNEL==\"gpiochip[0-9]*\", GROUP=\"plugdev\", MODE=\"0660\".\n"},
        GpioCase{"not_a_gpio_chip", "gpio:/dev/ttyS0",
                 with([](FakeGpio& s) { s.chipinfo_errno = ENOTTY; }),
                 "open /dev/ttyS0\nioctl 7 chip info\nchip info: ENOTTY\nclose 7\n"
                 "vizezoro: /dev/ttyS0: not a GPIO chip. Name a /dev/gpiochipN in "
                 "VIZEZORO_PORT, for example gpio:gpiochip0.\n"},
        GpioCase{"offset_past_the_chips_lines", "gpio:gpiochip0",
                 with([](FakeGpio& s) { s.chip_lines = 25; }),
                 "open /dev/gpiochip0\nioctl 7 chip info\nclose 7\n"
                 "vizezoro: /dev/gpiochip0: line 27 (pin 2) is past the chip's lines: it has "
                 "25 (0 to 24). Give pin 2 a line of this chip in VIZEZORO_GPIO_LINES, or name "
                 "the chip that has the line in VIZEZORO_PORT.\n"},
        GpioCase{"line_in_use", "gpio:gpiochip0", with([](FakeGpio& s) {
                     s.request_errno = EBUSY;
                     s.used_line = 22;
                     s.consumer = "spi0 CS0";
                 }),
                 "open /dev/gpiochip0\nioctl 7 chip info\n" + PLAIN_REQUEST +
                     "request: EBUSY\n"
                     "ioctl 7 line info 17\nioctl 7 line info 27\nioctl 7 line info 22\n"
                     "vizezoro: /dev/gpiochip0: line 22 (pin 14) is in use by \"spi0 CS0\". Stop "
                     "the program that holds it, or turn off the interface or driver that "
                     "claims it, or give pin 14 another line in VIZEZORO_GPIO_LINES.\n"},
        GpioCase{"line_in_use_by_a_nameless_consumer", "gpio:gpiochip0", with([](FakeGpio& s) {
                     s.request_errno = EBUSY;
                     s.used_line = 17;
                 }),
                 "open /dev/gpiochip0\nioctl 7 chip info\n" + PLAIN_REQUEST +
                     "request: EBUSY\nioctl 7 line info 17\n"
                     "vizezoro: /dev/gpiochip0: line 17 (pin 1) is in use by an unnamed "
                     "consumer. Stop the program that holds it, or turn off the interface or "
                     "driver that claims it, or give pin 1 another line in "
                     "VIZEZORO_GPIO_LINES.\n"},
        GpioCase{"request_refused", "gpio:gpiochip0",
                 with([](FakeGpio& s) { s.request_errno = EINVAL; }),
                 "open /dev/gpiochip0\nioctl 7 chip info\n" + PLAIN_REQUEST +
                     "request: EINVAL\nclose 7\n"
                     "vizezoro: /dev/gpiochip0: cannot request the lines: Invalid argument. "
                     "Check the lines named in VIZEZORO_GPIO_LINES.\n"},
        // A set-id program opens nothing for this backend.
        GpioCase{"setuid_installation", "gpio:gpiochip0",
                 with([](FakeGpio& s) { s.effective_uid = 0; }),
                 "vizezoro: /dev/gpiochip0: not opened: this program runs with extra rights (it "
                 "is installed setuid or setgid), and with them it opens nothing but a parallel "
                 "port of the ppdev driver. GPIO lines need no extra rights: run a copy "
                 "without the set-id bit, as a member of the chip's group (gpio on Raspberry Pi "
                 "OS).\n"},
        GpioCase{"no_chip_named", "gpio:", FakeGpio{},
                 "vizezoro: VIZEZORO_PORT=gpio:: not a port. Set it to a ppdev device such as "
                 "/dev/parport0, to direct, to gpio:CHIP for GPIO lines, to ftdi: for an FTDI "
                 "USB adapter, or to sim for a dry run without hardware.\n"}),
    case_name);

// A wiring that is not whole is refused before the chip is even opened.
INSTANTIATE_TEST_SUITE_P(
    EachWiringError, GpioPort,
    ::testing::Values(
        GpioCase{"unset", "gpio:gpiochip0", wired(nullptr),
                 "vizezoro: VIZEZORO_GPIO_LINES is not set: it says which GPIO line carries "
                 "each of the programmer's pins, for example "
                 "VIZEZORO_GPIO_LINES=1=17,2=27,14=22,16=23,17=24,11=25 (connector pin=line "
                 "offset; '!' before the offset of a line that an inverting buffer carries to "
                 "its pin).\n"},
        GpioCase{"missing_pins", "gpio:gpiochip0", wired("1=17,2=27,14=22,11=25"),
                 "vizezoro: VIZEZORO_GPIO_LINES: no line for pins 16, 17: map all six of pins 1, "
                 "2, 14, 16, 17 and 11.\n"},
        GpioCase{"missing_pin", "gpio:gpiochip0", wired("1=17,2=27,14=22,16=23,17=24"),
                 "vizezoro: VIZEZORO_GPIO_LINES: no line for pin 11: map all six of pins 1, 2, "
                 "14, 16, 17 and 11.\n"},
        GpioCase{"repeated_pin", "gpio:gpiochip0", wired("1=17,2=27,14=22,16=23,17=24,1=25"),
                 "vizezoro: VIZEZORO_GPIO_LINES: pin 1 is mapped twice.\n"},
        GpioCase{"unknown_pin", "gpio:gpiochip0", wired("1=17,2=27,3=5,14=22,16=23,17=24"),
                 "vizezoro: VIZEZORO_GPIO_LINES: pin 3 is not one of the programmer's: map pins "
                 "1, 2, 14, 16, 17 and 11.\n"},
        GpioCase{"one_line_for_two_pins", "gpio:gpiochip0",
                 wired("1=17,2=17,14=22,16=23,17=24,11=25"),
                 "vizezoro: VIZEZORO_GPIO_LINES: line 17 is given to pin 1 and to pin 2: each "
                 "pin needs a line of its own.\n"},
        GpioCase{"not_pin_equals_line", "gpio:gpiochip0",
                 wired("1=17,2=27,14=22,16=23,17=24,11=GP25"),
                 "vizezoro: VIZEZORO_GPIO_LINES: '11=GP25' is not PIN=LINE: give each connector "
                 "pin its line offset, for example 1=17,2=27,14=22,16=23,17=24,11=25 ('!' "
                 "before an offset marks an inverted line).\n"},
        GpioCase{"trailing_comma", "gpio:gpiochip0", wired("1=17,2=27,14=22,16=23,17=24,11=25,"),
                 "vizezoro: VIZEZORO_GPIO_LINES: '' is not PIN=LINE: give each connector pin its "
                 "line offset, for example 1=17,2=27,14=22,16=23,17=24,11=25 ('!' before an "
                 "offset marks an inverted line).\n"}),
    case_name);

} // namespace
