// Port-access service: the only way the program reaches the parallel port's registers.
//
// A backend carries each access to the hardware (ppdev, direct I/O) or to the simulated
// programmer. Every access reaches the connector before the call returns, in call order,
// with no buffering or merging: the chip protocol's timing depends on it.
#pragma once

#include <cstdint>

class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual void write_byte(std::uint16_t address, std::uint8_t value) = 0;
    // One 16-bit I/O write: the low byte lands at `address`, the high byte at `address + 1`.
    virtual void write_word(std::uint16_t address, std::uint16_t value) = 0;
    virtual std::uint8_t read_byte(std::uint16_t address) = 0;
};

void port_write_byte(std::uint16_t address, std::uint8_t value);
void port_write_word(std::uint16_t address, std::uint16_t value);
std::uint8_t port_read_byte(std::uint16_t address);

// Makes `backend` the one that every access goes to; nullptr detaches it. Tests install
// their own backends; the program installs the one chosen by open_port_from_environment.
void install_port_backend(PortBackend* backend);

// True while an interrupt (a signal that ends the run) must wait: during a backend call,
// which it must not re-enter, and from port_hold_interrupts_until_next_access to the next
// access. A deferred interrupt runs when that access returns (see port_set_interrupt_hook).
bool port_interrupts_deferred_now();

// Holds interrupts until the next port access begins: the caller has started something
// outside the program (a self-timed write in the chip) that must not be cut short, and its
// next line change marks that it is over.
void port_hold_interrupts_until_next_access();

// Called (from the port service, outside any backend call) when an interrupt was deferred
// because it arrived during an access.
void port_set_interrupt_hook(void (*hook)());
void port_defer_interrupt();
