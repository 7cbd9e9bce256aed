// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The console on a real pseudo-terminal (the operator's keyboard and screen) and on pipes
// (input and output redirected).
#include "os/console.h"
#include "os/process.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

void write_all(int fd, const std::string& bytes)
{
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// A child process on the slave side of a new pseudo-terminal. The child runs `body`, which
// reports what it saw as lines on a pipe; the test plays the operator on the master side.
class TerminalChild {
public:
    using Report = std::function<void(const std::string&)>;

    explicit TerminalChild(const std::function<void(const Report&, int go_fd)>& body)
    {
        int reports[2];
        int go[2];
        if (pipe(reports) != 0 || pipe(go) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
        // The settings the child starts with, read before it exists: once it runs, it may
        // switch the terminal to raw mode at any moment.
        tcgetattr(master, &initial);
        pid = fork();
        if (pid == 0) {
            close(master);
            if (login_tty(slave) != 0) {
                _exit(97);
            }
            close(reports[0]);
            close(go[1]);
            const int out = reports[1];
            body(
                [out](const std::string& line) {
                    const std::string text = line + "\n";
                    if (write(out, text.data(), text.size()) < 0) {
                        _exit(99);
                    }
                },
                go[0]);
            _exit(0);
        }
        close(slave);
        close(reports[1]);
        close(go[0]);
        report_fd = reports[0];
        go_fd = go[1];
    }

    ~TerminalChild()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
        close(report_fd);
        close(go_fd);
    }

    // The next line the child reported; "" on time-out.
    std::string next_report()
    {
        std::string line;
        char c = 0;
        while (wait_readable(report_fd) && read(report_fd, &c, 1) == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return "";
    }

    // Waits until the screen shows `text`.
    bool wait_for_screen(const std::string& text)
    {
        while (screen.find(text) == std::string::npos) {
            char buffer[256];
            if (!wait_readable(master)) {
                return false;
            }
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            screen.append(buffer, std::size_t(got));
        }
        return true;
    }

    // Reads what the terminal still shows after the child ended.
    void drain_screen()
    {
        char buffer[256];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 200) == 1) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            screen.append(buffer, std::size_t(got));
        }
    }

    // Waits until the child has the line discipline off, as in a key read.
    bool wait_for_raw_mode()
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            termios now{};
            tcgetattr(master, &now);
            if ((now.c_lflag & (ICANON | ECHO | ISIG)) == 0 && now.c_cc[VMIN] == 1 &&
                now.c_cc[VTIME] == 0) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void type(const std::string& keys) { write_all(master, keys); }
    void let_go() { write_all(go_fd, "g"); }

    // Waits for the child to end (10 s at most, then it is killed); its exit status, or
    // 128 + the signal that ended it.
    int finish()
    {
        int raw = 0;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status;
    }

    termios settings() const
    {
        termios now{};
        tcgetattr(master, &now);
        return now;
    }

    termios initial{};
    std::string screen;
    int pid = -1;

private:
    static bool wait_readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    }

    int master = -1;
    int report_fd = -1;
    int go_fd = -1;
    int status = -1;
};

void wait_for_go(int go_fd)
{
    char c = 0;
    if (read(go_fd, &c, 1) != 1) {
        _exit(98);
    }
}

TEST(ConsoleOnTerminal, KeyReadIsRawForOneKeyAndRestoresTheSettings)
{
    TerminalChild child([](const TerminalChild::Report& report, int) {
        console_open();
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        console_print("Proceed? (y/n)");
        report(std::to_string(console_read_key()));
        report(std::to_string(console_read_key()));
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        report(same_settings(before, after) ? "same" : "changed");
    });
    // The prompt shows before the key read although it has no line end.
    ASSERT_TRUE(child.wait_for_screen("Proceed? (y/n)"));
    ASSERT_TRUE(child.wait_for_raw_mode());
    child.type("\x1a"); // Ctrl-Z: a key like any other here, no suspension
    EXPECT_EQ(child.next_report(), "26");
    ASSERT_TRUE(child.wait_for_raw_mode());
    child.type("y");
    EXPECT_EQ(child.next_report(), "121");
    EXPECT_EQ(child.next_report(), "same");
    EXPECT_EQ(child.finish(), 0);
    child.drain_screen();
    EXPECT_EQ(child.screen, "Proceed? (y/n)"); // no echo of either key
    EXPECT_TRUE(same_settings(child.settings(), child.initial));
}

TEST(ConsoleOnTerminal, KeysTypedAheadComeInOrder)
{
    TerminalChild child([](const TerminalChild::Report& report, int go_fd) {
        wait_for_go(go_fd);
        std::string keys;
        for (int i = 0; i < 4; ++i) {
            keys += std::to_string(console_read_key()) + " ";
        }
        report(keys);
    });
    child.type("ab\nc");
    // The terminal echoed them, so the line discipline holds all four before the first read.
    ASSERT_TRUE(child.wait_for_screen("ab\r\nc"));
    child.let_go();
    EXPECT_EQ(child.next_report(), "97 98 10 99 ");
    EXPECT_EQ(child.finish(), 0);
}

TEST(ConsoleOnTerminal, WordReadLeavesTheNextLineToTheKeyRead)
{
    struct Case {
        std::string typed;
        std::size_t capacity;
        std::string expected; // result, word and the key read after it
    };
    const std::vector<Case> cases = {
        {"\n  \t\n  first.hex rest of the line\nQ", 16, "ok first.hex 81"},
        // One character short of fitting: too long, and the rest of the line goes with it.
        {"abcdefgh tail\nZ", 8, "too_long abcdefg 90"},
        {"abcdefg\nK", 8, "ok abcdefg 75"},
        // Ctrl-D at the start of a line ends the input.
        {"\n\x04", 8, "end_of_input  -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::size_t capacity = c.capacity;
        TerminalChild child([capacity](const TerminalChild::Report& report, int go_fd) {
            wait_for_go(go_fd);
            std::vector<char> word(capacity, '#');
            const WordRead result = console_read_word(word.data(), capacity);
            const char* name = result == WordRead::ok         ? "ok"
                               : result == WordRead::too_long ? "too_long"
                                                              : "end_of_input";
            const int key = result == WordRead::end_of_input ? -1 : console_read_key();
            report(std::string(name) + " " + word.data() + " " + std::to_string(key));
        });
        child.type(c.typed);
        child.let_go();
        EXPECT_EQ(child.next_report(), c.expected);
        EXPECT_EQ(child.finish(), 0);
    }
}

// A signal in the middle of a key read ends the process through the leaving hooks, which
// give the terminal back as it was found.
TEST(ConsoleOnTerminal, SignalDuringTheKeyReadRestoresTheTerminal)
{
    TerminalChild child([](const TerminalChild::Report& report, int) {
        console_open();
        install_signal_endings(nullptr, nullptr);
        report(std::to_string(console_read_key()));
    });
    ASSERT_TRUE(child.wait_for_raw_mode());
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.finish(), 1);
    EXPECT_TRUE(same_settings(child.settings(), child.initial));
}

// The terminal's own interrupt and quit characters at a key read end the process as their
// signals do; with the signal keys switched off, or another character chosen, the key is a
// key. The terminal is back as it was in every case.
TEST(ConsoleOnTerminal, TheTerminalsInterruptAndQuitCharactersActAsTheirSignals)
{
    struct Case {
        const char* name;
        std::string keys;
        std::string reports; // the keys that came back, before the end
        int status;
        cc_t interrupt_character;
        bool endings_installed;
        bool signal_keys_on;
    };
    const Case cases[] = {
        {"interrupt", "\x03", "", 1, 0x03, true, true},
        {"quit", "\x1c", "", 1, 0x03, true, true},
        {"interrupt_without_handlers", "\x03", "", 128 + SIGINT, 0x03, false, true},
        {"another_interrupt_character", "\x03\x18", "3 ", 1, 0x18, true, true},
        {"signal_keys_off", "\x03\x1c", "3 28 ", 0, 0x03, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalChild child([&c](const TerminalChild::Report& report, int go_fd) {
            termios settings{};
            tcgetattr(STDIN_FILENO, &settings);
            settings.c_cc[VINTR] = c.interrupt_character;
            if (!c.signal_keys_on) {
                settings.c_lflag &= tcflag_t(~ISIG);
            }
            tcsetattr(STDIN_FILENO, TCSANOW, &settings);
            report("ready");
            wait_for_go(go_fd);
            console_open();
            if (c.endings_installed) {
                install_signal_endings(nullptr, nullptr);
            }
            std::string keys;
            for (std::size_t i = 0; i < 2; ++i) {
                keys += std::to_string(console_read_key()) + " ";
                report(keys);
            }
        });
        ASSERT_EQ(child.next_report(), "ready");
        const termios before = child.settings();
        child.let_go();
        std::string reports;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            ASSERT_TRUE(child.wait_for_raw_mode());
            child.type(c.keys.substr(i, 1));
            if (i + 1 < c.keys.size() || c.status == 0) {
                reports = child.next_report();
            }
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(child.finish(), c.status);
        EXPECT_TRUE(same_settings(child.settings(), before));
    }
}

TEST(ConsoleOnTerminal, ClearScreenSendsClearAndHome)
{
    TerminalChild child([](const TerminalChild::Report&, int) {
        console_clear_screen();
        console_print("%s %04X", "ID:", 0x0F82);
    });
    EXPECT_TRUE(child.wait_for_screen("\x1b[2J\x1b[HID: 0F82"));
    EXPECT_EQ(child.finish(), 0);
}

// Standard input and output replaced by pipes for the length of a test.
class ConsoleOnPipes : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_in = dup(STDIN_FILENO);
        saved_out = dup(STDOUT_FILENO);
    }
    void TearDown() override
    {
        restore();
        close(saved_in);
        close(saved_out);
    }

    // Standard input becomes a pipe holding `bytes` and then its end.
    void give_input(const std::string& bytes)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        write_all(fds[1], bytes);
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }

    void capture_output()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        output_fd = fds[0];
    }

    // Ends the capture and returns what was written.
    std::string captured()
    {
        restore();
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(output_fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, std::size_t(got));
        }
        close(output_fd);
        output_fd = -1;
        return text;
    }

private:
    void restore()
    {
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
    }

    int saved_in = -1;
    int saved_out = -1;
    int output_fd = -1;
};

TEST_F(ConsoleOnPipes, KeysAreTheInputsBytesThenEndOfInput)
{
    give_input(std::string("a\0\xff", 3));
    EXPECT_EQ(console_read_key(), 'a');
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_EQ(console_read_key(), 255);
    EXPECT_EQ(console_read_key(), CONSOLE_END_OF_INPUT);
    EXPECT_EQ(console_read_key(), CONSOLE_END_OF_INPUT);
}

TEST_F(ConsoleOnPipes, WordReadSkipsWhiteSpaceAndTakesOnlyItsOwnLine)
{
    give_input(" \t\v\f\r\n\npath/to.hex\tmore words\ny\nlast");
    char word[32];
    EXPECT_EQ(console_read_word(word, sizeof word), WordRead::ok);
    EXPECT_STREQ(word, "path/to.hex");
    EXPECT_EQ(console_read_key(), 'y');
    EXPECT_EQ(console_read_key(), '\n');
    // A word that the input's end cuts off is still a word.
    EXPECT_EQ(console_read_word(word, sizeof word), WordRead::ok);
    EXPECT_STREQ(word, "last");
    EXPECT_EQ(console_read_word(word, sizeof word), WordRead::end_of_input);
}

TEST_F(ConsoleOnPipes, TooLongWordStoresNothingPastTheBuffer)
{
    give_input("0123456789abcdef rest\nn");
    char area[12];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(console_read_word(area, 8), WordRead::too_long);
    EXPECT_EQ(std::string(area, sizeof area), std::string("0123456\0####", 12));
    EXPECT_EQ(console_read_key(), 'n');
}

TEST_F(ConsoleOnPipes, OutputIsFormattedWholeAndClearScreenSendsNothing)
{
    const std::string long_text(5000, 'x');
    capture_output();
    console_clear_screen();
    console_print("%d|%s|%04X|%02X|%01X|", -12, "ab", 0x3FF, 0x7, 0xA);
    console_print("%s.", long_text.c_str());
    EXPECT_EQ(captured(), "-12|ab|03FF|07|A|" + long_text + ".");
}

} // namespace
