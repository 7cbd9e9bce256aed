// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/port.h"

#include "os/process.h"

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
// the access has reached the connector, unless a hold still stands. Each flag is set before
// the one it covers is cleared, so that a signal between the two still finds a reason to
// wait.
class AccessGuard {
public:
    AccessGuard()
    {
        access_in_progress = 1;
        if (release_at_next_access != 0) {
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

void port_write_byte(PortRegister reg, std::uint8_t value)
{
    if (backend == nullptr) {
        return;
    }
    AccessGuard guard;
    backend->write_byte(reg, value);
}

void port_write_word(PortRegister reg, std::uint16_t value)
{
    if (backend == nullptr) {
        return;
    }
    AccessGuard guard;
    backend->write_word(reg, value);
}

std::uint8_t port_read_byte(PortRegister reg)
{
    if (backend == nullptr) {
        return 0xFF;
    }
    AccessGuard guard;
    return backend->read_byte(reg);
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
