#include "platform/process.h"

#include "platform/fd_write.h"
#include "platform/port.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

constexpr int MAX_HOOKS = 8;
LeavingHook hooks[MAX_HOOKS];
volatile std::sig_atomic_t hook_count = 0;
volatile std::sig_atomic_t leaving = 0;
void (*signal_action)() = nullptr;
const char* signal_message = nullptr;
// An ending that came while endings were held: it is acted on at their release.
volatile std::sig_atomic_t endings_held = 0;
volatile std::sig_atomic_t ending_pending = 0;

void run_hooks()
{
    if (leaving != 0) {
        return;
    }
    leaving = 1;
    for (int i = hook_count - 1; i >= 0; --i) {
        hooks[i]();
    }
}

// Blocks the ending signals; the mask that was in force goes to `before` when given.
void block_ending_signals(sigset_t* before = nullptr)
{
    sigset_t endings;
    sigemptyset(&endings);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&endings, sig);
    }
    sigprocmask(SIG_BLOCK, &endings, before);
}

// Runs in the handler, or right after the port access that a signal had to wait for; a
// second signal must not start the ending again.
[[noreturn]] void end_by_signal()
{
    block_ending_signals();
    if (signal_action != nullptr) {
        signal_action();
    }
    if (signal_message != nullptr) {
        fd_write_all(STDOUT_FILENO, signal_message, std::strlen(signal_message));
    }
    run_hooks();
    _exit(1);
}

void handle_ending_signal(int)
{
    // Already on the way out: the hooks that are running finish their work undisturbed.
    if (leaving != 0) {
        return;
    }
    // The chip is between its erase and the return of its calibration: stopping now would
    // lose a value that exists nowhere else. The ending waits for release_endings.
    if (endings_held != 0) {
        ending_pending = 1;
        return;
    }
    // A signal in the middle of a port access must not re-enter the backend, and one during
    // a self-timed write in the chip must not cut its supply: the ending runs as soon as the
    // access, or the write, is over.
    if (port_interrupts_deferred_now()) {
        port_defer_interrupt();
        return;
    }
    end_by_signal();
}

void deferred_ending() { end_by_signal(); }

} // namespace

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
    block_ending_signals();
    run_hooks();
    std::_Exit(status);
}

void install_signal_endings(void (*on_signal)(), const char* message)
{
    signal_action = on_signal;
    signal_message = message;
    port_set_interrupt_hook(deferred_ending);
    struct sigaction action {};
    action.sa_handler = handle_ending_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(sig, &action, nullptr);
    }
}

void hold_endings()
{
    ending_pending = 0;
    endings_held = 1;
}

void release_endings()
{
    // With the signals blocked, no ending can slip between the end of the hold and the look
    // at what came during it.
    sigset_t before;
    block_ending_signals(&before);
    endings_held = 0;
    if (ending_pending != 0) {
        end_by_signal();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
