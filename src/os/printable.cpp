// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/printable.h"

#include <algorithm>
#include <cstdio>

std::size_t utf8_length(const std::string& text, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // The second byte's range after the leads that allow less than every continuation byte:
    // E0 would be overlong below A0, ED a UTF-16 surrogate from A0, F0 overlong below 90, and
    // F4 past U+10FFFF from 90.
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const bool second_in_range = lead == 0xE0   ? second >= 0xA0
                                 : lead == 0xED ? second <= 0x9F
                                 : lead == 0xF0 ? second >= 0x90
                                 : lead == 0xF4 ? second <= 0x8F
                                                : true;
    if (length > 1 && !second_in_range) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0u) != 0x80u) {
            return 0;
        }
    }
    return length;
}

// A file name may hold any byte but the slash and NUL.
std::string printable(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A byte that starts no character is taken alone.
        const std::size_t length = std::max<std::size_t>(utf8_length(text, i), 1);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (length > 1) {
            const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            out += c1 ? std::string("?") : text.substr(i, length);
        } else {
            out += c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ? '?' : char(c);
        }
        i += length;
    }
    return out;
}

std::string shell_word(const std::string& text)
{
    // A control character would act on the terminal the command is shown on: such a word
    // goes in bash's $'...' quotes, the character as \xHH, so that it shows harmlessly and
    // the command still names the file.
    if (printable(text) != text) {
        std::string quoted = "$'";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\'' || c == '\\') {
                quoted += '\\';
                quoted += c;
            } else if (byte < 0x20 || byte >= 0x7F) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(byte));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
        return quoted + "'";
    }
    if (!text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                               "_-+.,/:=@%") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}
