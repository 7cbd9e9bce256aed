// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulated GPIO chip takes a line request as a real kernel's GPIO character device does:
// the backend's own request, and what the kernel also accepts, go through; what the kernel
// refuses is refused with the kernel's errno, so that a wrong flag in the backend fails the
// whole runs on gpio:sim as it would fail on a real chip.
#include "os/system_calls.h"
#include "sim/simulated_gpio_chip.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/gpio.h>

namespace {

// Five outputs at their first values, then an input, as the backend asks for them.
gpio_v2_line_request board_request()
{
    gpio_v2_line_request request{};
    std::strncpy(request.consumer, "vizezoro", sizeof request.consumer - 1);
    request.num_lines = 6;
    for (unsigned i = 0; i < 6; ++i) {
        request.offsets[i] = i;
    }
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    gpio_v2_line_config_attribute& values = request.config.attrs[request.config.num_attrs++];
    values.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    values.attr.values = 0b01010;
    values.mask = 0b11111;
    gpio_v2_line_config_attribute& input = request.config.attrs[request.config.num_attrs++];
    input.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    input.attr.flags = GPIO_V2_LINE_FLAG_INPUT;
    input.mask = 0b100000;
    return request;
}

gpio_v2_line_attribute& input_attribute(gpio_v2_line_request& request)
{
    return request.config.attrs[1].attr;
}

TEST(SimulatedGpioChip, TakesOrRefusesARequestAsTheKernelDoes)
{
    const SystemCalls saved = system_calls;
    // Attached first: the call below must take the chip's own open.
    const char* path = attach_simulated_gpio_chip();
    const int chip = system_calls.open(path, O_RDWR);
    ASSERT_GE(chip, 0) << std::strerror(errno);
    struct Case {
        const char* name;
        std::function<void(gpio_v2_line_request&)> change;
        int error; // 0: taken
    };
    const Case cases[] = {
        {"the backend's request", [](gpio_v2_line_request&) {}, 0},
        {"inverted outputs and input",
         [](gpio_v2_line_request& r) {
             input_attribute(r).flags |= GPIO_V2_LINE_FLAG_ACTIVE_LOW;
             r.config.flags |= GPIO_V2_LINE_FLAG_ACTIVE_LOW;
         },
         0},
        {"a pull-up on the input",
         [](gpio_v2_line_request& r) {
             input_attribute(r).flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
         },
         0},
        {"input and output at once",
         [](gpio_v2_line_request& r) { input_attribute(r).flags |= GPIO_V2_LINE_FLAG_OUTPUT; },
         EINVAL},
        {"a flag the kernel does not know",
         [](gpio_v2_line_request& r) { r.config.flags |= std::uint64_t(1) << 40; }, EINVAL},
        {"the used flag, which only line info reports",
         [](gpio_v2_line_request& r) { r.config.flags |= GPIO_V2_LINE_FLAG_USED; }, EINVAL},
        {"open drain on the input",
         [](gpio_v2_line_request& r) { input_attribute(r).flags |= GPIO_V2_LINE_FLAG_OPEN_DRAIN; },
         EINVAL},
        {"open drain and open source",
         [](gpio_v2_line_request& r) {
             r.config.flags |= GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
         },
         EINVAL},
        {"an edge on the outputs",
         [](gpio_v2_line_request& r) { r.config.flags |= GPIO_V2_LINE_FLAG_EDGE_RISING; }, EINVAL},
        {"a bias without a direction",
         [](gpio_v2_line_request& r) { input_attribute(r).flags = GPIO_V2_LINE_FLAG_BIAS_PULL_UP; },
         EINVAL},
        {"two biases",
         [](gpio_v2_line_request& r) {
             input_attribute(r).flags |=
                 GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
         },
         EINVAL},
        {"hardware timestamps",
         [](gpio_v2_line_request& r) {
             input_attribute(r).flags |= GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE;
         },
         EOPNOTSUPP},
        {"the request's padding", [](gpio_v2_line_request& r) { r.padding[2] = 1; }, EINVAL},
        {"an attribute past the count", [](gpio_v2_line_request& r) { r.config.attrs[3].mask = 1; },
         EINVAL},
        {"no line", [](gpio_v2_line_request& r) { r.num_lines = 0; }, EINVAL},
    };
    for (const Case& c : cases) {
        gpio_v2_line_request request = board_request();
        c.change(request);
        errno = 0;
        const int result = system_calls.ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request);
        EXPECT_EQ(result == 0 ? 0 : errno, c.error) << c.name;
        if (result == 0) {
            system_calls.close(request.fd);
        }
    }
    system_calls.close(chip);
    system_calls = saved;
}

} // namespace
