// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/port.h"

#include "os/process.h"
#include "os/timing.h"

#include <csignal>

namespace {

PortBackend* backend = nullptr;
volatile std::sig_atomic_t access_in_progress = 0;
volatile std::sig_atomic_t interrupt_deferred = 0;
volatile std::sig_atomic_t interrupts_held = 0;
volatile std::sig_atomic_t release_at_next_access = 0;
void (*interrupt_hook)() = nullptr;

// Brackets one backend call. A signal handler that finds an access in progress defers
// itself instead of touching the backend mid-call; the deferred work runs here, as soon as
// the access is over, unless a hold still stands. Each flag is set before the one it covers
// is cleared, so that a signal between the two still finds a reason to wait. Only a line
// change or a sample ends a hold: a flush or a pause is not the line change that marks the
// end of what the hold waited for.
enum class Ends { hold, nothing };

class AccessGuard {
public:
    explicit AccessGuard(Ends ends)
    {
        access_in_progress = 1;
        if (ends == Ends::hold && release_at_next_access != 0) {
            release_at_next_access = 0;
            interrupts_held = 0;
        }
    }
    ~AccessGuard()
    {
        access_in_progress = 0;
        if (interrupts_held == 0 && interrupt_deferred != 0) {
            interrupt_deferred = 0;
            if (interrupt_hook != nullptr) {
                interrupt_hook();
            } else {
                run_deferred_ending();
            }
        }
    }
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;
};

} // namespace

void ImmediatePort::request_sample()
{
    // The line driver asks for a frame's samples at most (16) before it takes them.
    const bool level = sample_now();
    if (count_ < SAMPLES) {
        samples_[(first_ + count_) % SAMPLES] = level;
        ++count_;
    }
}

bool ImmediatePort::take_sample()
{
    if (count_ == 0) {
        return sample_now();
    }
    const bool level = samples_[first_];
    first_ = (first_ + 1) % SAMPLES;
    --count_;
    return level;
}

void port_change(const LineChange& change)
{
    if (backend == nullptr) {
        return;
    }
    AccessGuard guard(Ends::hold);
    backend->change(change);
}

void port_request_sample()
{
    if (backend == nullptr) {
        return;
    }
    AccessGuard guard(Ends::hold);
    backend->request_sample();
}

bool port_take_sample()
{
    if (backend == nullptr) {
        return false; // no board: what a status register of all ones says
    }
    AccessGuard guard(Ends::nothing);
    return backend->take_sample();
}

bool port_read_data_in()
{
    port_request_sample();
    return port_take_sample();
}

void port_flush()
{
    if (backend == nullptr) {
        return;
    }
    AccessGuard guard(Ends::nothing);
    backend->flush();
}

void port_pause(std::uint64_t ns)
{
    if (backend != nullptr) {
        AccessGuard guard(Ends::nothing);
        if (backend->pause_in_queue(ns)) {
            return;
        }
        backend->flush();
    }
    pause_ns(ns);
}

void port_discard_queued()
{
    if (backend != nullptr) {
        backend->discard();
    }
}

void install_port_backend(PortBackend* new_backend)
{
    backend = new_backend;
    set_ending_wait(port_interrupts_deferred_now, port_defer_interrupt);
}

bool port_interrupts_deferred_now() { return access_in_progress != 0 || interrupts_held != 0; }

void port_hold_interrupts()
{
    release_at_next_access = 0;
    interrupts_held = 1;
}

void port_release_interrupts_at_next_access() { release_at_next_access = 1; }

void port_set_interrupt_hook(void (*hook)()) { interrupt_hook = hook; }

void port_defer_interrupt() { interrupt_deferred = 1; }
