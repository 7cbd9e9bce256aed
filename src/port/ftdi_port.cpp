// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/ftdi_port.h"

#include "os/ftdi_calls.h"
#include "os/process.h"
#include "port/connector_pins.h"
#include "port/gpio_lines.h"
#include "port/port.h"
#include "port/port_failure.h"
#include "port/privileges.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

} // namespace

const WiringForm FTDI_WIRING_FORM = {
    .variable = "VIZEZORO_FTDI_LINES",
    .example = "1=D0,2=D1,14=D2,16=D4,17=D5,11=D3",
    .carrier = "which of the adapter's pins (D0 to D7) carries",
    .target = "adapter pin",
    .a_target = "an adapter pin",
    .line_prefix = "adapter pin D",
    .letter = 'D',
};

namespace {

// The FT232R clocks synchronous bit-bang bytes at 16 times the baud rate that is set: at
// 62 500 baud, one byte a microsecond (FTDI_BYTE_NS).
constexpr int BAUD_RATE = 62500;
// The adapter holds a short read back for its latency timer before it sends it; the least,
// 1 ms, lets a sample come back as soon as the USB frames allow.
constexpr unsigned char LATENCY_TIMER_MS = 1;
// What one flush hands to the library at most; it splits it into USB packets itself.
constexpr std::size_t MOST_BYTES_A_TRANSFER = 64 * 1024;

ftdi_context* context = nullptr;
ftdi_device_list* found = nullptr; // the adapters on the bus, until one is opened
bool device_open = false;

[[noreturn]] void adapter_lost(const char* what);

class FtdiPort final : public PortBackend {
public:
    void configure(const GpioLines& lines)
    {
        lines_ = lines;
        levels_ = byte_of(PINS_AT_REST);
    }

    unsigned char outputs_mask() const
    {
        unsigned mask = 0;
        for (unsigned i = 0; i < GPIO_OUTPUTS; ++i) {
            mask |= 1U << lines_.pins[i].offset;
        }
        return static_cast<unsigned char>(mask);
    }

    unsigned char byte_of(const ConnectorPins& pins) const
    {
        const bool levels[GPIO_OUTPUTS] = {pins.clock, pins.supply_2, pins.data_out, pins.supply_1,
                                           pins.direction};
        unsigned byte = 0;
        for (unsigned i = 0; i < GPIO_OUTPUTS; ++i) {
            if (levels[i] != lines_.pins[i].inverted) {
                byte |= 1U << lines_.pins[i].offset;
            }
        }
        return static_cast<unsigned char>(byte);
    }

    void change(const LineChange& change) override
    {
        levels_ = byte_of(connector_pins(change.levels));
        queue_.push_back(levels_);
    }

    // The adapter samples the pins right before it puts out a byte: the sample of the levels
    // after the last change is the one that comes back for the byte after it.
    void request_sample() override { requested_.push_back(queue_.size()); }

    bool take_sample() override
    {
        if (samples_.empty()) {
            flush();
        }
        if (samples_.empty()) {
            return false; // nothing was asked for: the line as no board drives it
        }
        const bool level = samples_.front();
        samples_.pop_front();
        return level;
    }

    void flush() override
    {
        if (lost_) {
            return;
        }
        if (!requested_.empty() && requested_.back() >= queue_.size()) {
            queue_.push_back(levels_);
        }
        std::size_t sent = 0;
        std::vector<unsigned char> back;
        while (sent < queue_.size()) {
            const std::size_t size = std::min(queue_.size() - sent, MOST_BYTES_A_TRANSFER);
            back.resize(size);
            const int result =
                ftdi_calls.exchange(context, queue_.data() + sent, back.data(), int(size));
            if (result != 0) {
                lost_ = true;
                queue_.clear();
                requested_.clear();
                adapter_lost(ftdi_calls.error_string(context));
            }
            while (!requested_.empty() && requested_.front() < sent + size) {
                const unsigned char byte = back[requested_.front() - sent];
                const GpioLine& input = lines_.pins[GPIO_PIN_11];
                samples_.push_back((((byte >> input.offset) & 1U) != 0) != input.inverted);
                requested_.pop_front();
            }
            sent += size;
        }
        queue_.clear();
    }

    bool pause_in_queue(std::uint64_t ns) override
    {
        if (lost_ || ns > FTDI_PAUSE_IN_QUEUE_NS) {
            return false;
        }
        const std::uint64_t bytes = (ns + FTDI_BYTE_NS - 1) / FTDI_BYTE_NS;
        queue_.insert(queue_.end(), bytes, levels_);
        return true;
    }

    void discard() override
    {
        queue_.clear();
        requested_.clear();
    }

    bool lost() const { return lost_; }

private:
    GpioLines lines_;
    unsigned char levels_ = 0;
    std::vector<unsigned char> queue_;
    std::deque<std::size_t> requested_; // the place in the queue of each sample asked for
    std::deque<bool> samples_;
    bool lost_ = false;
};

FtdiPort ftdi_port;

// An adapter unplugged (or its USB gone) in the middle of a run: nothing more reaches the
// board, and the run ends as a failure whatever it was doing.
[[noreturn]] void adapter_lost(const char* what)
{
    port_open_failed("the FTDI adapter stopped answering (%s): the run ends here. Its pins no "
                     "longer drive the board, whose lines float: take the chip out of the "
                     "socket before you plug the adapter in again, then run again.\n",
                     what != nullptr ? what : "no cause given");
}

// Runs after the programmer has been switched off: the pins keep those levels while the
// adapter stays plugged in. Each process that opened the adapter closes it: none takes
// another's over.
void release_adapter()
{
    if (context == nullptr) {
        return;
    }
    if (device_open) {
        ftdi_calls.close_device(context);
        device_open = false;
    }
    ftdi_calls.free_context(context);
    context = nullptr;
}

struct Adapter {
    libusb_device* device = nullptr;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial;
};

std::string listed(const std::vector<Adapter>& adapters)
{
    std::string list;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s%04x:%04x %s(ftdi:%zu)", i == 0 ? "" : ", ",
                      adapters[i].vendor, adapters[i].product,
                      adapters[i].serial.empty() ? "without a serial number "
                                                 : ("serial " + adapters[i].serial + " ").c_str(),
                      i);
        list += entry;
    }
    return list;
}

bool parse_ids(const char* text, unsigned& vendor, unsigned& product)
{
    char extra = 0;
    return std::strlen(text) == 9 && text[4] == ':' &&
           std::sscanf(text, "%4x:%4x%c", &vendor, &product, &extra) == 2;
}

bool parse_index(const char* text, unsigned& index)
{
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 2 || std::strspn(text, "0123456789") != length) {
        return false;
    }
    index = unsigned(std::atoi(text));
    return true;
}

std::vector<Adapter> find_adapters(const char* selection, unsigned vendor, unsigned product)
{
    const int count = ftdi_calls.find_all(context, &found, int(vendor), int(product));
    if (count < 0) {
        port_open_failed("ftdi:%s: cannot look for FTDI adapters on USB: %s.\n", selection,
                         ftdi_calls.error_string(context));
    }
    std::vector<Adapter> adapters;
    for (ftdi_device_list* entry = found; entry != nullptr; entry = entry->next) {
        Adapter adapter;
        adapter.device = entry->dev;
        ftdi_calls.device_ids(entry->dev, &adapter.vendor, &adapter.product);
        char serial[64] = "";
        if (ftdi_calls.serial_number(context, entry->dev, serial, sizeof serial) == 0) {
            adapter.serial = serial;
        }
        adapters.push_back(adapter);
    }
    return adapters;
}

const Adapter& choose(const char* selection, const std::vector<Adapter>& adapters)
{
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned index = 0;
    const bool by_ids = parse_ids(selection, vendor, product);
    if (adapters.empty()) {
        port_open_failed("ftdi:%s: no FTDI adapter %s on USB. Plug the adapter in and check that "
                         "lsusb lists it; an adapter with IDs of its own is named by them, "
                         "for example VIZEZORO_PORT=ftdi:0403:6015.\n",
                         selection,
                         by_ids ? "of these IDs"
                                : "with FTDI's IDs (0403:6001, 6010, 6011, 6014, 6015)");
    }
    if (*selection == '\0' || by_ids) {
        if (adapters.size() > 1) {
            port_open_failed("ftdi:%s: %zu adapters are plugged in: %s. Name the one that the "
                             "programmer hangs on, by its serial number or its place, for "
                             "example VIZEZORO_PORT=ftdi:1.\n",
                             selection, adapters.size(), listed(adapters).c_str());
        }
        return adapters.front();
    }
    if (parse_index(selection, index)) {
        if (index < adapters.size()) {
            return adapters[index];
        }
    } else {
        for (const Adapter& adapter : adapters) {
            if (adapter.serial == selection) {
                return adapter;
            }
        }
    }
    port_open_failed("ftdi:%s: no such adapter. The adapters here: %s. Name one in "
                     "VIZEZORO_PORT by its serial number or its place, for example ftdi:0.\n",
                     selection, listed(adapters).c_str());
}

[[noreturn]] void open_failed(const char* selection, int error)
{
    switch (error) {
    case -4:
        // The Debian package's udev rule gives FTDI's adapters to plugdev.
        port_open_failed("ftdi:%s: the adapter cannot be opened: %s. Most often that is the "
                         "rights on its USB device: join the group that owns it, plugdev with "
                         "the Debian package's udev rule (\"sudo usermod -aG plugdev $USER\", "
                         "then log in again); elsewhere give a group the adapter with a udev "
                         "rule, SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", "
                         "GROUP=\"plugdev\", MODE=\"0660\".\n",
                         selection, ftdi_calls.error_string(context));
    case -5:
        port_open_failed("ftdi:%s: the adapter is in use: another program holds it, or the "
                         "kernel's serial driver has it as a /dev/ttyUSB port and would not let "
                         "it go. Close the program that uses it (a terminal on /dev/ttyUSB0, "
                         "say) and run again; if none does, unload the driver with \"rmmod "
                         "ftdi_sio\" (as root).\n",
                         selection);
    default:
        port_open_failed("ftdi:%s: cannot open the adapter: %s. Unplug it, plug it in again and "
                         "run again.\n",
                         selection, ftdi_calls.error_string(context));
    }
}

} // namespace

void open_ftdi_port(const char* selection)
{
    // The adapter needs no rights beyond its group; a set-id program has no business with the
    // operator's choice of USB device.
    if (holds_extra_privileges()) {
        port_open_failed("ftdi:%s: not opened: this program runs with extra rights (it is "
                         "installed setuid or setgid), and with them it opens nothing but a "
                         "parallel port of the ppdev driver. An FTDI adapter needs no extra "
                         "rights: run a copy without the set-id bit, as a member of the "
                         "adapter's group (plugdev).\n",
                         selection);
    }
    GpioLines lines;
    std::string error;
    if (!parse_wiring(FTDI_WIRING_FORM, std::getenv("VIZEZORO_FTDI_LINES"), lines, error)) {
        port_open_failed("%s\n", error.c_str());
    }
    for (unsigned i = 0; i < GPIO_PINS; ++i) {
        if (lines.pins[i].offset >= FTDI_ADAPTER_PINS) {
            port_open_failed("VIZEZORO_FTDI_LINES: adapter pin D%u (pin %u) is not one of the "
                             "adapter's: its bit-bang pins are D0 to D7.\n",
                             lines.pins[i].offset, GPIO_CONNECTOR_PIN[i]);
        }
    }
    unsigned vendor = 0;
    unsigned product = 0;
    parse_ids(selection, vendor, product);
    context = ftdi_calls.new_context();
    if (context == nullptr) {
        port_open_failed("ftdi:%s: cannot start libftdi1 (out of memory, or no USB support in "
                         "this system).\n",
                         selection);
    }
    at_leaving(release_adapter);
    const std::vector<Adapter> adapters = find_adapters(selection, vendor, product);
    const Adapter& adapter = choose(selection, adapters);
    const int opened = ftdi_calls.open_device(context, adapter.device);
    ftdi_calls.free_list(&found);
    if (opened != 0) {
        open_failed(selection, opened);
    }
    device_open = true;
    ftdi_port.configure(lines);
    // Every pin an input first, while the levels of a board switched off go into the output
    // latch; then the outputs are switched on and come up at those levels, so that no supply
    // switch sees another level for a moment.
    unsigned char rest = ftdi_port.byte_of(PINS_AT_REST);
    unsigned char echo = 0;
    if (ftdi_calls.set_latency_timer(context, LATENCY_TIMER_MS) != 0 ||
        ftdi_calls.set_baudrate(context, BAUD_RATE) != 0 ||
        ftdi_calls.set_bitmode(context, 0, BITMODE_SYNCBB) != 0 ||
        ftdi_calls.exchange(context, &rest, &echo, 1) != 0 ||
        ftdi_calls.set_bitmode(context, ftdi_port.outputs_mask(), BITMODE_SYNCBB) != 0) {
        port_open_failed("ftdi:%s: cannot set the adapter up in synchronous bit-bang mode: %s. "
                         "An FT232R, FT232H, FT2232H or FT230X has it; check the adapter's "
                         "chip.\n",
                         selection, ftdi_calls.error_string(context));
    }
    install_port_backend(&ftdi_port);
}

void check_ftdi_port(const char* selection)
{
    open_ftdi_port(selection);
    install_port_backend(nullptr);
    release_adapter();
}
