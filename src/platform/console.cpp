#include "platform/console.h"

#include "platform/fd_write.h"
#include "platform/process.h"
#include "platform/scheduling.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings as console_open found them; restored on every way out.
termios opened_settings{};
volatile std::sig_atomic_t have_opened_settings = 0;

// One byte of standard input, read straight from the descriptor: no buffer in this process
// may hold keys that a later read is meant to get. -1 at the end of the input.
int read_input_byte()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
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

} // namespace

// Output that cannot be delivered (standard output closed) is dropped: the run goes on, so
// that the programmer is still switched off properly at its end.
void console_print(const char* format, ...)
{
    char local[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (std::size_t(length) < sizeof local) {
        fd_write_all(STDOUT_FILENO, local, std::size_t(length));
    } else {
        char* large = static_cast<char*>(std::malloc(std::size_t(length) + 1));
        if (large != nullptr) {
            std::vsnprintf(large, std::size_t(length) + 1, format, again);
            fd_write_all(STDOUT_FILENO, large, std::size_t(length));
            std::free(large);
        }
    }
    va_end(again);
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
        return c < 0 ? CONSOLE_END_OF_INPUT : c;
    }
    // Line discipline off for this one read: no echo, no waiting for a line end, and the
    // interrupt and suspend keys arrive as their codes. TCSANOW, not TCSAFLUSH: keys typed
    // ahead must survive the switch.
    termios raw = before;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const int c = read_input_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &before);
    return c < 0 ? CONSOLE_END_OF_INPUT : c;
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
