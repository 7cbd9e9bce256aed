// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/gpio_lines.h"

#include <cstring>

namespace {

// A decimal number of at most nine digits, all of `text`.
bool parse_decimal(const std::string& text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + std::uint32_t(c - '0');
    }
    return true;
}

int pin_index(std::uint32_t connector_pin)
{
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        if (GPIO_CONNECTOR_PIN[i] == connector_pin) {
            return int(i);
        }
    }
    return -1;
}

std::string pins_listed(const bool (&which)[GPIO_PINS])
{
    std::string list;
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        if (which[i]) {
            list += (list.empty() ? "" : ", ") + std::to_string(GPIO_CONNECTOR_PIN[i]);
        }
    }
    return list;
}

} // namespace

const WiringForm GPIO_WIRING_FORM = {
    .variable = "VIZEZORO_GPIO_LINES",
    .example = "1=17,2=27,14=22,16=23,17=24,11=25",
    .carrier = "which GPIO line carries",
    .target = "line offset",
    .a_target = "an offset",
    .line_prefix = "line ",
    .letter = 0,
};

bool parse_gpio_lines(const char* text, GpioLines& lines, std::string& error)
{
    return parse_wiring(GPIO_WIRING_FORM, text, lines, error);
}

bool parse_wiring(const WiringForm& form, const char* text, GpioLines& lines, std::string& error)
{
    const std::string prefix = std::string(form.variable) + ": ";
    if (text == nullptr || *text == '\0') {
        error = std::string(form.variable) + " is not set: it says " + form.carrier +
                " each of the programmer's pins, for example " + form.variable + "=" +
                form.example + " (connector pin=" + form.target + "; '!' before " +
                (form.letter != 0 ? "the adapter pin" : "the offset") +
                " of a line that an inverting buffer carries to its pin).";
        return false;
    }
    bool mapped[GPIO_PINS] = {};
    GpioLines parsed;
    const std::string all = text;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string entry = all.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = entry.find('=');
        std::uint32_t pin = 0;
        GpioLine line;
        std::string offset_text = equals == std::string::npos ? "" : entry.substr(equals + 1);
        if (!offset_text.empty() && offset_text[0] == '!') {
            line.inverted = true;
            offset_text.erase(0, 1);
        }
        if (form.letter != 0 && !offset_text.empty() &&
            (offset_text[0] == form.letter || offset_text[0] == form.letter + ('a' - 'A'))) {
            offset_text.erase(0, 1);
        }
        if (equals == std::string::npos || !parse_decimal(entry.substr(0, equals), pin) ||
            !parse_decimal(offset_text, line.offset)) {
            error = prefix;
            error += "'" + entry;
            error += "' is not PIN=LINE: give each connector pin its ";
            error += form.target;
            error += ", for example ";
            error += form.example;
            error += " ('!' before ";
            error += form.a_target;
            error += " marks an inverted line).";
            return false;
        }
        const int index = pin_index(pin);
        if (index < 0) {
            error = prefix + "pin " + std::to_string(pin) +
                    " is not one of the programmer's: map pins 1, 2, 14, 16, 17 and 11.";
            return false;
        }
        if (mapped[index]) {
            error = prefix + "pin " + std::to_string(pin) + " is mapped twice.";
            return false;
        }
        for (unsigned other = 0; other < GPIO_PINS; ++other) {
            if (mapped[other] && parsed.pins[other].offset == line.offset) {
                error = prefix + form.line_prefix + std::to_string(line.offset) +
                        " is given to pin " + std::to_string(GPIO_CONNECTOR_PIN[other]) +
                        " and to pin " + std::to_string(pin) +
                        ": each pin needs a line of its own.";
                return false;
            }
        }
        mapped[index] = true;
        parsed.pins[index] = line;
    }
    bool missing[GPIO_PINS] = {};
    unsigned missing_count = 0;
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        missing[i] = !mapped[i];
        missing_count += missing[i] ? 1 : 0;
    }
    if (missing_count > 0) {
        error = prefix + (missing_count == 1 ? "no line for pin " : "no line for pins ") +
                pins_listed(missing) + ": map all six of pins 1, 2, 14, 16, 17 and 11.";
        return false;
    }
    lines = parsed;
    return true;
}
