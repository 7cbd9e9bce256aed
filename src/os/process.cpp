// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/process.h"

#include "os/fd_write.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int MAX_HOOKS = 8;
LeavingHook hooks[MAX_HOOKS];
volatile std::sig_atomic_t hook_count = 0;
constexpr int MAX_STEPS = 8;
LeavingHook volatile steps[MAX_STEPS];
volatile std::sig_atomic_t step_count = 0;
volatile std::sig_atomic_t leaving = 0;
// Set as the process starts on its way out, by a failure, the end or a signal: from then on
// no signal starts another ending and no stop is let through.
volatile std::sig_atomic_t ending_started = 0;
volatile std::sig_atomic_t run_failed = 0;
volatile std::sig_atomic_t child_process = 0;
volatile std::sig_atomic_t by_signal = 0;
volatile std::sig_atomic_t endings_held = 0;
volatile std::sig_atomic_t ending_pending = 0;
volatile std::sig_atomic_t stops_held = 0;
// While endings are held the stops are too, whatever the programmer's state: a job stopped
// halfway through the hold would leave the chip in the state the hold protects it from.
volatile std::sig_atomic_t stops_held_with_endings = 0;
// Set once the work is done: an ending signal then ends the run with this status and text.
volatile std::sig_atomic_t ending_status = 1;
const char* volatile ending_message_after_work = nullptr;
void (*signal_action)() = nullptr;
const char* signal_message = nullptr;
bool (*ending_must_wait)() = nullptr;
void (*note_waiting_ending)() = nullptr;

// Signals whose default action ends the process and that a run can wait for: nothing is
// wrong with the process itself. The real-time signals come on top.
const int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Signals that report a fault of the process: the code that was running cannot go on, so
// nothing waits for it.
const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

// Of those, the ones that other processes send to end a program (a supervisor's abort, a
// kill by hand): sent from outside they report no fault here and end the run as TERM does.
bool sent_from_outside(int sig, const siginfo_t* info)
{
    if (sig != SIGSEGV && sig != SIGBUS && sig != SIGABRT) {
        return false;
    }
    // abort() and raise() send the signal with SI_TKILL too, but from this very process.
    const bool sent =
        info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
    return sent && info->si_pid != getpid();
}

const int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// A crash by stack overflow leaves no stack for its handler: it runs on one of its own.
alignas(16) char crash_stack[65536];

sigset_t stop_set()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : STOP_SIGNALS) {
        sigaddset(&stops, sig);
    }
    return stops;
}

void run_hooks()
{
    if (leaving != 0) {
        return;
    }
    leaving = 1;
    for (int i = step_count - 1; i >= 0; --i) {
        steps[i]();
    }
    for (int i = hook_count - 1; i >= 0; --i) {
        hooks[i]();
    }
}

// Every signal that could start an ending, or stop the process halfway through one.
void block_ending_signals()
{
    sigset_t endings = stop_set();
    for (int sig : ENDING_SIGNALS) {
        sigaddset(&endings, sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(&endings, sig);
    }
    sigprocmask(SIG_BLOCK, &endings, nullptr);
}

// A run that ends well after a failure on the side (mark_run_failed) still ends with 1.
int final_status(int status) { return status == 0 && run_failed != 0 ? 1 : status; }

// Runs in the handler, or right after the port access or the hold that a signal had to wait
// for; a second signal must not start the ending again.
[[noreturn]] void end_by_signal()
{
    ending_started = 1;
    by_signal = 1;
    block_ending_signals();
    if (signal_action != nullptr) {
        signal_action();
    }
    const char* message =
        ending_message_after_work != nullptr ? ending_message_after_work : signal_message;
    if (message != nullptr) {
        fd_write_all(STDOUT_FILENO, message, std::strlen(message));
    }
    run_hooks();
    _exit(final_status(ending_status));
}

void handle_ending_signal(int)
{
    // Already on the way out: the hooks that are running finish their work undisturbed.
    if (ending_started != 0) {
        return;
    }
    if (endings_held != 0) {
        ending_pending = 1;
        return;
    }
    // A signal in the middle of a port access must not re-enter the backend, and one during
    // a self-timed write in the chip must not cut its supply: the ending runs as soon as the
    // access, or the write, is over.
    if (ending_must_wait != nullptr && ending_must_wait()) {
        note_waiting_ending();
        return;
    }
    end_by_signal();
}

// The faulting code cannot be waited for, and the chip must not stay powered whatever broke:
// the programmer is switched off and the hooks run (each of them async-signal-safe), then
// the signal takes its default course, a core dump included.
void handle_crash_signal(int sig, siginfo_t* info, void*)
{
    if (sent_from_outside(sig, info)) {
        handle_ending_signal(sig);
        return;
    }
    // The default action back, so that the raise below ends the process (the handler stays
    // for the signals sent from outside until a real fault comes).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(sig, &fallback, nullptr);
    const bool first = ending_started == 0;
    ending_started = 1;
    by_signal = 1;
    if (signal_action != nullptr) {
        signal_action();
    }
    if (first) {
        run_hooks();
    }
    // The signal is blocked in its handler, so the raise stays pending until the unblock,
    // which then ends the process.
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig);
}

} // namespace

void set_ending_wait(bool (*must_wait)(), void (*note_waiting)())
{
    note_waiting_ending = note_waiting;
    ending_must_wait = must_wait;
}

void run_deferred_ending()
{
    if (ending_started != 0) {
        return;
    }
    if (endings_held != 0) {
        ending_pending = 1;
        return;
    }
    end_by_signal();
}

void at_leaving(LeavingHook hook)
{
    if (hook_count < MAX_HOOKS) {
        hooks[hook_count] = hook;
        hook_count = hook_count + 1;
    }
}

void leave_process(int status)
{
    // A signal now would cut the hooks short: the terminal, the port or the simulated
    // chip's memory file could be left half done.
    ending_started = 1;
    block_ending_signals();
    run_hooks();
    std::_Exit(final_status(status));
}

void mark_run_failed() { run_failed = 1; }

namespace {

char failure[4096] = "";
std::size_t failure_length = 0;
bool failure_line_ended = false; // a line end came last: what is added next is set apart

} // namespace

void note_failure_text(const char* text, bool add)
{
    if (!add) {
        failure_length = 0;
        failure_line_ended = false;
    }
    // The console's line ends are the message's seams: the loop's log takes it as one line.
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\r' || *c == '\n') {
            failure_line_ended = failure_length > 0;
            continue;
        }
        if (failure_length + 2 >= sizeof failure) {
            break;
        }
        if (failure_line_ended) {
            failure[failure_length++] = ' ';
            failure_line_ended = false;
        }
        failure[failure_length++] = *c;
    }
    failure[failure_length] = '\0';
}

const char* failure_text() { return failure; }

void open_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor: this one, as those below it are open by now.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) {
            static const char message[] = "vizezoro: a standard stream is closed and /dev/null "
                                          "cannot be opened in its place: stopping.\n";
            if (fd != STDERR_FILENO) {
                fd_write_all(STDERR_FILENO, message, sizeof message - 1);
            }
            _exit(1);
        }
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void install_signal_endings(void (*on_signal)(), const char* message)
{
    signal_action = on_signal;
    signal_message = message;

    struct sigaction ending {};
    ending.sa_handler = handle_ending_signal;
    sigfillset(&ending.sa_mask);
    ending.sa_flags = 0;
    for (int sig : ENDING_SIGNALS) {
        sigaction(sig, &ending, nullptr);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaction(sig, &ending, nullptr);
    }

    stack_t stack{};
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction crash {};
    crash.sa_sigaction = handle_crash_signal;
    sigfillset(&crash.sa_mask);
    crash.sa_flags = SA_ONSTACK | SA_SIGINFO;
    for (int sig : CRASH_SIGNALS) {
        sigaction(sig, &crash, nullptr);
    }
}

void hold_endings()
{
    endings_held = 1;
    hold_stops();
    stops_held_with_endings = 1;
}

void release_endings()
{
    // The stops stay blocked until the programmer next goes off (release_stops).
    stops_held_with_endings = 0;
    endings_held = 0;
    if (ending_pending != 0 && ending_started == 0) {
        ending_pending = 0;
        end_by_signal();
    }
}

void defer_endings() { endings_held = 1; }

bool ending_noted() { return ending_pending != 0; }

void stop_deferring_endings()
{
    endings_held = 0;
    ending_pending = 0;
}

void become_child()
{
    child_process = 1;
    stop_deferring_endings();
}

bool in_child_process() { return child_process != 0; }

bool ending_by_signal() { return by_signal != 0; }

void hold_stops()
{
    if (stops_held != 0) {
        return;
    }
    stops_held = 1;
    const sigset_t stops = stop_set();
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

void release_stops()
{
    if (stops_held == 0 || ending_started != 0 || stops_held_with_endings != 0) {
        return;
    }
    stops_held = 0;
    const sigset_t stops = stop_set();
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void arm_leaving_step(LeavingHook step)
{
    for (int i = 0; i < step_count; ++i) {
        if (steps[i] == step) {
            return;
        }
    }
    if (step_count < MAX_STEPS) {
        steps[step_count] = step;
        step_count = step_count + 1;
    }
}

void disarm_leaving_step(LeavingHook step)
{
    int kept = 0;
    for (int i = 0; i < step_count; ++i) {
        if (steps[i] != step) {
            steps[kept++] = steps[i];
        }
    }
    step_count = kept;
}

void end_endings_with(int status, const char* message)
{
    ending_message_after_work = message;
    ending_status = status;
}
