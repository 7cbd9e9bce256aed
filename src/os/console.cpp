// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/console.h"

#include "os/fd_write.h"
#include "os/process.h"
#include "os/scheduling.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ESCAPE = 0x1B;
// How long the rest of an escape sequence may take to follow its ESC, in tenths of a
// second: a terminal sends a key's sequence in one piece, a person pressing ESC and then
// another key takes longer.
constexpr cc_t ESCAPE_WAIT = 1;
// Longer than any key's sequence; a longer one is not waited for.
constexpr int ESCAPE_SEQUENCE_LIMIT = 16;

// The terminal's settings as console_open found them; restored on every way out.
termios opened_settings{};
volatile std::sig_atomic_t have_opened_settings = 0;

// A byte read to see whether an escape sequence went on, which turned out to be a key of its
// own; the next read takes it. -1: none.
int pending_byte = -1;

// One byte straight from the descriptor: no buffer in this process may hold keys that a
// later read is meant to get. -1 at the end of the input, and when a read set to give up
// after a while (VMIN 0) got nothing; -2 when an ending signal that the process defers
// interrupted the wait, which is then over.
int read_descriptor_byte()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            if (ending_noted()) {
                return -2;
            }
            continue;
        }
        return -1;
    }
}

// One byte of standard input, the one left over from an escape sequence first.
int read_input_byte()
{
    if (pending_byte >= 0) {
        const int c = pending_byte;
        pending_byte = -1;
        return c;
    }
    return read_descriptor_byte();
}

bool is_word_space(int c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

void restore_terminal()
{
    if (have_opened_settings != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &opened_settings);
    }
}

bool is_printable(int c) { return c >= 0x20 && c <= 0x7E; }

// An arrow, function or Alt key sends ESC and then more bytes at once: ESC [ parameters and
// a final byte (0x40-0x7E; the Linux console's function keys put a second [ before it),
// ESC O and one byte, or ESC and one character. They are one key press, so the bytes after
// the ESC are read here and dropped, and only the ESC is the key. A byte that cannot belong
// to the sequence, or none within ESCAPE_WAIT (a lone ESC), ends it; such a byte is a key of
// its own and stays for the next read.
void drop_rest_of_escape_sequence(const termios& raw)
{
    termios timed = raw;
    timed.c_cc[VMIN] = 0;
    timed.c_cc[VTIME] = ESCAPE_WAIT;
    tcsetattr(STDIN_FILENO, TCSANOW, &timed);
    int c = read_descriptor_byte();
    if (c == '[') {
        for (int i = 0; i < ESCAPE_SEQUENCE_LIMIT; ++i) {
            c = read_descriptor_byte();
            if (c >= 0x20 && c <= 0x3F) {
                continue; // a parameter or intermediate byte
            }
            if (c == '[' && i == 0) {
                c = read_descriptor_byte();
            }
            if (c >= 0 && !is_printable(c)) {
                pending_byte = c;
            }
            break;
        }
    } else if (c == 'O') {
        c = read_descriptor_byte();
        if (c >= 0 && !is_printable(c)) {
            pending_byte = c;
        }
    } else if (c >= 0 && !is_printable(c)) {
        pending_byte = c;
    }
}

// With the terminal's signal keys on (ISIG), its interrupt and quit characters mean what
// they would have meant to the terminal: the run ends as that signal ends it. When the
// signal does not end the process (ignored, or held), the key comes back as its code.
void act_on_signal_key(const termios& settings, int c)
{
    if ((settings.c_lflag & ISIG) == 0 || c == _POSIX_VDISABLE) {
        return;
    }
    if (cc_t(c) == settings.c_cc[VINTR]) {
        raise(SIGINT);
    } else if (cc_t(c) == settings.c_cc[VQUIT]) {
        raise(SIGQUIT);
    }
}

} // namespace

// Output that cannot be delivered (standard output closed) is dropped: the run goes on, so
// that the programmer is still switched off properly at its end.
namespace {

// Writes the formatted text; with `failure`, notes it as part of the run's failure text.
void print_formatted(bool failure, const char* format, va_list args)
{
    char local[1024];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(local, sizeof local, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (std::size_t(length) < sizeof local) {
        fd_write_all(STDOUT_FILENO, local, std::size_t(length));
        if (failure) {
            note_failure_text(local, true);
        }
    } else {
        char* large = static_cast<char*>(std::malloc(std::size_t(length) + 1));
        if (large != nullptr) {
            std::vsnprintf(large, std::size_t(length) + 1, format, again);
            fd_write_all(STDOUT_FILENO, large, std::size_t(length));
            if (failure) {
                note_failure_text(large, true);
            }
            std::free(large);
        }
    }
    va_end(again);
}

} // namespace

void console_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_formatted(false, format, args);
    va_end(args);
}

void console_print_failure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_formatted(true, format, args);
    va_end(args);
}

void console_clear_screen()
{
    if (isatty(STDOUT_FILENO)) {
        static const char clear_and_home[] = "\x1b[2J\x1b[H";
        fd_write_all(STDOUT_FILENO, clear_and_home, sizeof clear_and_home - 1);
    }
}

int console_read_key()
{
    const NormalPriorityWhileWaiting waiting;
    termios before{};
    if (tcgetattr(STDIN_FILENO, &before) != 0) {
        const int c = read_input_byte();
        return c == -2 ? CONSOLE_INTERRUPTED : c < 0 ? CONSOLE_END_OF_INPUT : c;
    }
    // Line discipline off for this one read: no echo, no waiting for a line end, and the
    // interrupt and quit keys arrive as their codes, to be acted on once the terminal is
    // back as it was. TCSANOW, not TCSAFLUSH: keys typed ahead must survive the switch.
    termios raw = before;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const int c = read_input_byte();
    if (c == ESCAPE) {
        drop_rest_of_escape_sequence(raw);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &before);
    if (c < 0) {
        return c == -2 ? CONSOLE_INTERRUPTED : CONSOLE_END_OF_INPUT;
    }
    act_on_signal_key(before, c);
    return c;
}

WordRead console_read_word(char* buffer, std::size_t capacity)
{
    const NormalPriorityWhileWaiting waiting;
    if (capacity > 0) {
        buffer[0] = '\0';
    }
    int c = read_input_byte();
    while (c >= 0 && is_word_space(c)) {
        c = read_input_byte();
    }
    if (c < 0) {
        return WordRead::end_of_input;
    }
    std::size_t length = 0;
    bool too_long = false;
    while (c >= 0 && !is_word_space(c)) {
        if (length + 1 < capacity) {
            buffer[length++] = char(c);
        } else {
            too_long = true;
        }
        c = read_input_byte();
    }
    if (capacity > 0) {
        buffer[length] = '\0';
    }
    // The rest of the line belongs to nobody: the key reads that follow start on the next.
    while (c >= 0 && c != '\n') {
        c = read_input_byte();
    }
    return too_long ? WordRead::too_long : WordRead::ok;
}

int console_move_to_standard_error()
{
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return -1;
    }
    return kept;
}

bool console_input_is_terminal() { return isatty(STDIN_FILENO) != 0; }

void console_open()
{
    if (tcgetattr(STDIN_FILENO, &opened_settings) == 0) {
        have_opened_settings = 1;
        at_leaving(restore_terminal);
    }
    // An operator who pipes the output into a pager that quits early must not kill the run
    // halfway with the chip powered: lost output is dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
}
