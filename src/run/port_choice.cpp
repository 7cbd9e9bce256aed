// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/port_choice.h"

#include "port/default_port.h"
#include "port/direct_port.h"
#include "port/ftdi_port.h"
#include "port/gpio_port.h"
#include "port/port_failure.h"
#include "port/ppdev_port.h"
#include "port/privileges.h"
#include "sim/simulated_ftdi.h"
#include "sim/simulated_gpio_chip.h"
#include "sim/simulated_parport.h"
#include "sim/simulator.h"

#include <cstdlib>
#include <cstring>

namespace {

// One backend the program can run on. A new backend is one more row.
struct PortChoice {
    const char* name;
    bool (*chosen)(const char* value); // by the value of VIZEZORO_PORT

    void (*open)(const char* value);
};

// The rows are tried in order; the first whose `chosen` says yes is opened.
const PortChoice PORT_CHOICES[] = {
    {"default", [](const char* value) { return value == nullptr || *value == '\0'; },
     [](const char*) { open_default_port(); }},
    {"sim", [](const char* value) { return std::strcmp(value, "sim") == 0; },
     [](const char*) {
         // The simulator reads and writes files the operator names: never with rights that
         // were only meant for the port.
         drop_extra_privileges();
         open_simulated_programmer();
     }},
    {"direct", [](const char* value) { return std::strcmp(value, "direct") == 0; },
     [](const char*) { open_direct_port(); }},
    // The GPIO backend on a simulated chip wired to the simulated programmer: a dry run of the
    // GPIO lines, with the simulator's rights, files and messages.
    {"gpio-sim", [](const char* value) { return std::strcmp(value, "gpio:sim") == 0; },
     [](const char*) {
         drop_extra_privileges();
         open_gpio_port(attach_simulated_gpio_chip());
     }},
    // The ppdev backend on a simulated ppdev device in front of the simulated programmer: a dry
    // run of the parallel port's registers as the ppdev driver takes them.
    {"ppdev-sim", [](const char* value) { return std::strcmp(value, "ppdev:sim") == 0; },
     [](const char*) {
         drop_extra_privileges();
         open_ppdev_port(attach_simulated_parport());
     }},
    // The FTDI backend on a simulated adapter, libftdi1's calls answered by the simulated
    // programmer behind it: a dry run of the adapter's pins, with a USB transfer's latency.
    {"ftdi-sim", [](const char* value) { return std::strcmp(value, "ftdi:sim") == 0; },
     [](const char*) {
         drop_extra_privileges();
         attach_simulated_ftdi();
         open_ftdi_port("");
     }},
    {"ftdi", [](const char* value) { return std::strncmp(value, "ftdi:", 5) == 0; },
     [](const char* value) { open_ftdi_port(value + 5); }},
    {"gpio",
     [](const char* value) { return std::strncmp(value, "gpio:", 5) == 0 && value[5] != '\0'; },
     [](const char* value) { open_gpio_port(gpio_chip_path(value + 5).c_str()); }},
    {"ppdev", [](const char* value) { return std::strchr(value, '/') != nullptr; },
     open_ppdev_port},
};

} // namespace

bool names_a_port(const char* choice)
{
    for (const PortChoice& row : PORT_CHOICES) {
        if (row.chosen(choice)) {
            return true;
        }
    }
    return false;
}

void open_port(const char* choice)
{
    for (const PortChoice& row : PORT_CHOICES) {
        if (row.chosen(choice)) {
            row.open(choice);
            return;
        }
    }
    port_open_failed("VIZEZORO_PORT=%s: not a port. Set it to a ppdev device such as "
                     "/dev/parport0, to direct, to gpio:CHIP for GPIO lines, to ftdi: for an "
                     "FTDI USB adapter, or to sim for a dry run without hardware.\n",
                     choice);
}

void open_port_from_environment() { open_port(std::getenv("VIZEZORO_PORT")); }

namespace {

std::string deferred; // the choice a chip's process opens
bool deferring = false;

bool simulated(const char* choice)
{
    return choice != nullptr &&
           (std::strcmp(choice, "sim") == 0 || std::strcmp(choice, "gpio:sim") == 0 ||
            std::strcmp(choice, "ppdev:sim") == 0 || std::strcmp(choice, "ftdi:sim") == 0);
}

} // namespace

void open_port_for_production(const char* choice)
{
    if (choice == nullptr) {
        choice = std::getenv("VIZEZORO_PORT");
    }
    // libusb does not carry an open device across fork: each chip's process opens the
    // adapter for itself, and the loop only checks here that it can be had, closing it again.
    if (choice != nullptr && std::strncmp(choice, "ftdi:", 5) == 0 && !simulated(choice)) {
        check_ftdi_port(choice + 5);
        deferred = choice;
        deferring = true;
        return;
    }
    if (!simulated(choice)) {
        open_port(choice);
        return;
    }
    // The loop itself reads and writes the files the operator names (the log, the serial
    // file): never with rights that were only meant for the port.
    drop_extra_privileges();
    check_simulated_programmer_options();
    deferred = choice;
    deferring = true;
}

void open_port_in_chip_process()
{
    if (deferring) {
        open_port(deferred.c_str());
    }
}

bool port_opened_in_chip_process() { return deferring; }

void look_quietly_in_chip_process()
{
    if (deferring) {
        start_simulated_programmer().close_quietly();
    }
}

bool simulated_socket_never_changes()
{
    const char* socket = std::getenv("VIZEZORO_SIM_SOCKET");
    return deferring && (socket == nullptr || *socket == '\0');
}

std::string port_name(const char* choice)
{
    if (choice == nullptr) {
        choice = std::getenv("VIZEZORO_PORT");
    }
    return choice == nullptr || *choice == '\0' ? "default" : choice;
}
