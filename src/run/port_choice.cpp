#include "run/port_choice.h"

#include "platform/default_port.h"
#include "platform/direct_port.h"
#include "platform/port_failure.h"
#include "platform/ppdev_port.h"
#include "platform/privileges.h"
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
    {"ppdev", [](const char* value) { return std::strchr(value, '/') != nullptr; },
     open_ppdev_port},
};

} // namespace

void open_port(const char* choice)
{
    for (const PortChoice& row : PORT_CHOICES) {
        if (row.chosen(choice)) {
            row.open(choice);
            return;
        }
    }
    port_open_failed("VIZEZORO_PORT=%s: not a port. Set it to a ppdev device such as "
                     "/dev/parport0, to direct, or to sim for a dry run without hardware.\n",
                     choice);
}

void open_port_from_environment() { open_port(std::getenv("VIZEZORO_PORT")); }
