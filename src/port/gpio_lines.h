// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Which GPIO line carries each of the programmer connector's six pins: the wiring that
// VIZEZORO_GPIO_LINES describes, "1=17,2=27,14=22,16=23,17=24,11=25" (connector pin = line
// offset on the chip; '!' before an offset marks a line that reaches its pin through an
// inverting buffer).
#pragma once

#include <cstdint>
#include <string>

// The six pins in the order of the line request: the five outputs, then the input.
enum GpioPin : unsigned {
    GPIO_PIN_1,  // clock
    GPIO_PIN_2,  // VDD switch
    GPIO_PIN_14, // data from the PC
    GPIO_PIN_16, // VPP switch
    GPIO_PIN_17, // data direction
    GPIO_PIN_11, // data from the chip, the one input
    GPIO_PINS
};
constexpr unsigned GPIO_OUTPUTS = 5;
constexpr unsigned GPIO_CONNECTOR_PIN[GPIO_PINS] = {1, 2, 14, 16, 17, 11};

struct GpioLine {
    std::uint32_t offset = 0;
    bool inverted = false;
};

struct GpioLines {
    GpioLine pins[GPIO_PINS];
};

// How the wiring of one kind of backend is written: the same form for GPIO lines and for an
// FTDI adapter's pins, with its own variable, example and words for a line.
struct WiringForm {
    const char* variable;    // VIZEZORO_GPIO_LINES
    const char* example;     // 1=17,2=27,...
    const char* carrier;     // "which GPIO line carries"
    const char* target;      // "line offset": what a pin is given
    const char* a_target;    // "an offset"
    const char* line_prefix; // "line ": how a message names line N
    char letter;             // a letter that may stand before the number ('D'), or 0
};

extern const WiringForm GPIO_WIRING_FORM;

// Parses a wiring; every one of the six pins must be mapped once, each to a line of its own.
// False, with `error` naming what is wrong and the form expected, on anything else (nullptr
// or "" included).
bool parse_wiring(const WiringForm& form, const char* text, GpioLines& lines, std::string& error);
bool parse_gpio_lines(const char* text, GpioLines& lines, std::string& error);
