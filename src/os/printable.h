// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Text from outside (a file name, a line of a file) made safe to show on a terminal and to
// keep in a one-line record.
#pragma once

#include <cstddef>
#include <string>

// The length of the UTF-8 character that starts at `at` of `text` (1 for ASCII), or 0 for a
// byte that starts none: a continuation byte, an overlong or out-of-range lead, a character
// cut short, an overlong three- or four-byte form (E0 80 AF), a UTF-16 surrogate (ED A0 80)
// or a code point past U+10FFFF (F4 90 80 80).
std::size_t utf8_length(const std::string& text, std::size_t at);

// `text` with its control characters shown as '?': C0 and DEL, and C1 both as a byte 0x80 to
// 0x9F that is no part of a UTF-8 character (an ISO 8859 terminal takes 0x9B for the start
// of a control sequence) and as UTF-8's U+0080 to U+009F. Other UTF-8 characters stay as they
// are. A name holding ESC or a line end cannot move the cursor or fake a line of its own.
std::string printable(const std::string& text);

// `text` as one word of a shell command, for a line that the operator can paste: as it is when
// it holds only characters that the shell takes as they stand, else in single quotes; a word
// with control characters in bash's $'...', each of them as \xHH, which shows harmlessly on a
// terminal and still gives bash the word.
std::string shell_word(const std::string& text);
