// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/simulated_ftdi.h"

#include "os/clock.h"
#include "os/ftdi_calls.h"
#include "port/connector_pins.h"
#include "port/ftdi_port.h"
#include "port/gpio_lines.h"
#include "port/port_failure.h"
#include "sim/simulator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint16_t VENDOR = 0x0403;
constexpr std::uint16_t PRODUCT = 0x6001; // FT232R
constexpr const char* SERIAL = "VZSIM001";
constexpr std::uint64_t DEFAULT_LATENCY_NS = 1'000'000;

// The adapter on the bus, as the library's lists and handles point at it.
struct Adapter {
    SimulatedProgrammer* board = nullptr;
    GpioLines wiring;
    bool wired = false;
    std::uint64_t latency_ns = DEFAULT_LATENCY_NS;
    unsigned long unplug_at = 0; // the transfer that finds it gone; 0: never
    unsigned long transfers = 0;
    bool gone = false;
    bool open = false;
    unsigned char outputs = 0; // the pins that bit-bang mode drives
    unsigned char latch = 0;   // the byte last written
    ftdi_context context{};
    ftdi_device_list entry{};
    const char* error = "";
};

Adapter adapter;

libusb_device* the_device() { return reinterpret_cast<libusb_device*>(&adapter); }

bool is_the_device(libusb_device* device) { return device == the_device(); }

// The connector's pins as the latch drives them; a pin whose line is not an output keeps the
// level it has.
ConnectorPins pins_of(unsigned char byte, const ConnectorPins& before)
{
    bool ConnectorPins::*const levels[GPIO_OUTPUTS] = {
        &ConnectorPins::clock, &ConnectorPins::supply_2, &ConnectorPins::data_out,
        &ConnectorPins::supply_1, &ConnectorPins::direction};
    ConnectorPins pins = before;
    for (unsigned i = 0; i < GPIO_OUTPUTS; ++i) {
        const GpioLine& line = adapter.wiring.pins[i];
        if ((adapter.outputs >> line.offset & 1U) != 0) {
            pins.*levels[i] = ((byte >> line.offset & 1U) != 0) != line.inverted;
        }
    }
    return pins;
}

ConnectorPins driven = PINS_AT_REST;

// The eight pins as the adapter reads them: the outputs at the latch's levels, pin 11's line at
// pin 11's level (through the buffer), every other input high, as an open input with the
// chip's pull-up reads.
unsigned char sampled()
{
    unsigned char byte =
        static_cast<unsigned char>((adapter.latch & adapter.outputs) | (0xFF & ~adapter.outputs));
    const GpioLine& input = adapter.wiring.pins[GPIO_PIN_11];
    if ((adapter.outputs >> input.offset & 1U) == 0) {
        const bool level = adapter.board->sample_pin_11() != input.inverted;
        byte = static_cast<unsigned char>(level ? byte | 1U << input.offset
                                                : byte & ~(1U << input.offset));
    }
    return byte;
}

int unavailable(const char* what)
{
    adapter.error = what;
    return -666;
}

ftdi_context* new_context() { return &adapter.context; }

void free_context(ftdi_context*) {}

int find_all(ftdi_context*, ftdi_device_list** list, int vendor, int product)
{
    const bool listed = (vendor == 0 && product == 0) || (vendor == VENDOR && product == PRODUCT);
    if (adapter.gone || !listed) {
        *list = nullptr;
        return 0;
    }
    adapter.entry = ftdi_device_list{nullptr, the_device()};
    *list = &adapter.entry;
    return 1;
}

void free_list(ftdi_device_list** list) { *list = nullptr; }

bool device_ids(libusb_device* device, std::uint16_t* vendor, std::uint16_t* product)
{
    if (!is_the_device(device)) {
        return false;
    }
    *vendor = VENDOR;
    *product = PRODUCT;
    return true;
}

int serial_number(ftdi_context*, libusb_device* device, char* serial, int size)
{
    if (!is_the_device(device) || size <= 0) {
        return -1;
    }
    std::strncpy(serial, SERIAL, std::size_t(size) - 1);
    serial[size - 1] = '\0';
    return 0;
}

int open_device(ftdi_context*, libusb_device* device)
{
    if (!is_the_device(device) || adapter.gone) {
        return unavailable("usb device not found");
    }
    if (adapter.open) {
        adapter.error = "unable to claim usb device";
        return -5;
    }
    adapter.open = true;
    return 0;
}

int close_device(ftdi_context*)
{
    adapter.open = false;
    return 0;
}

int configured(ftdi_context*)
{
    if (adapter.gone || !adapter.open) {
        return unavailable("USB device unavailable");
    }
    return 0;
}

int set_latency_timer(ftdi_context* context, unsigned char) { return configured(context); }

int set_baudrate(ftdi_context* context, int) { return configured(context); }

int set_bitmode(ftdi_context* context, unsigned char outputs, unsigned char mode)
{
    if (const int error = configured(context); error != 0) {
        return error;
    }
    if (mode != BITMODE_SYNCBB) {
        adapter.error = "the simulated adapter knows synchronous bit-bang mode only";
        return -1;
    }
    adapter.outputs = adapter.wired ? outputs : 0;
    // The outputs come up at once at the latch's levels, without a byte's time.
    driven = pins_of(adapter.latch, driven);
    adapter.board->claim_pins(driven);
    return 0;
}

int exchange(ftdi_context* context, unsigned char* out, unsigned char* in, int size)
{
    if (const int error = configured(context); error != 0) {
        return error;
    }
    ++adapter.transfers;
    if (adapter.unplug_at != 0 && adapter.transfers >= adapter.unplug_at) {
        adapter.gone = true;
        return unavailable("USB device unavailable");
    }
    // A byte each byte period: in virtual time each byte's access takes it already, in real
    // time the adapter's clock paces the bytes as it would on the bench. Each byte is due a
    // period after the one before it went out, not at its place in a schedule fixed at the
    // start: after a byte put out late (this process not running for a while) the bytes
    // behind it must not catch up, or the idle bytes of a pause would go out at once and the
    // pause would not last its time, which a real adapter's clock never allows. In virtual
    // time every byte of a transfer takes the same accesses, and the two schedules agree.
    Clock& clock = adapter.board->clock();
    std::uint64_t due = clock.now_ns();
    for (int i = 0; i < size; ++i) {
        clock.wait_until(due);
        due = clock.now_ns() + FTDI_BYTE_NS;
        in[i] = sampled();
        adapter.latch = out[i];
        if (adapter.outputs != 0) {
            driven = pins_of(adapter.latch, driven);
            adapter.board->write_pins(driven);
        }
    }
    clock.wait_until(clock.now_ns() + adapter.latency_ns);
    return 0;
}

const char* error_string(ftdi_context*) { return adapter.error; }

// A whole decimal number of `text`, at most nine digits; false for anything else.
bool read_count(const char* text, std::uint64_t& value)
{
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length) {
        return false;
    }
    value = std::strtoull(text, nullptr, 10);
    return true;
}

} // namespace

void attach_simulated_ftdi()
{
    std::uint64_t value = 0;
    if (const char* latency = std::getenv("VIZEZORO_SIM_USB_LATENCY");
        latency != nullptr && *latency != '\0') {
        if (!read_count(latency, value)) {
            port_open_failed("VIZEZORO_SIM_USB_LATENCY=%s: not a latency: give a USB "
                             "transfer's time in microseconds, for example 1000.\n",
                             latency);
        }
        adapter.latency_ns = value * 1000;
    }
    if (const char* unplug = std::getenv("VIZEZORO_SIM_USB_UNPLUG");
        unplug != nullptr && *unplug != '\0') {
        if (!read_count(unplug, value) || value == 0) {
            port_open_failed("VIZEZORO_SIM_USB_UNPLUG=%s: not a transfer: give the number of "
                             "the USB transfer that finds the adapter gone, 1 or more.\n",
                             unplug);
        }
        adapter.unplug_at = value;
    }
    adapter.board = &start_simulated_programmer();
    // A wiring that is not whole leaves the adapter with nothing wired; the backend refuses
    // it before it drives a pin.
    std::string error;
    adapter.wired =
        parse_wiring(FTDI_WIRING_FORM, std::getenv("VIZEZORO_FTDI_LINES"), adapter.wiring, error);
    for (const GpioLine& line : adapter.wiring.pins) {
        adapter.wired = adapter.wired && line.offset < FTDI_ADAPTER_PINS;
    }
    ftdi_calls = FtdiCalls{
        .new_context = new_context,
        .free_context = free_context,
        .find_all = find_all,
        .free_list = free_list,
        .device_ids = device_ids,
        .serial_number = serial_number,
        .open_device = open_device,
        .close_device = close_device,
        .set_latency_timer = set_latency_timer,
        .set_baudrate = set_baudrate,
        .set_bitmode = set_bitmode,
        .exchange = exchange,
        .error_string = error_string,
    };
}
