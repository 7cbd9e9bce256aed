// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/ftdi_calls.h"

#include <libusb.h>

namespace {

bool device_ids(libusb_device* device, std::uint16_t* vendor, std::uint16_t* product)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) {
        return false;
    }
    *vendor = descriptor.idVendor;
    *product = descriptor.idProduct;
    return true;
}

int serial_number(ftdi_context* context, libusb_device* device, char* serial, int size)
{
    serial[0] = '\0';
    return ftdi_usb_get_strings(context, device, nullptr, 0, nullptr, 0, serial, size);
}

// The read is submitted first, so that the adapter's receive buffer never fills while the
// write goes on: in synchronous bit-bang mode it stops clocking bytes out when it does.
int exchange(ftdi_context* context, unsigned char* out, unsigned char* in, int size)
{
    ftdi_transfer_control* const read = ftdi_read_data_submit(context, in, size);
    if (read == nullptr) {
        return -1;
    }
    ftdi_transfer_control* const write = ftdi_write_data_submit(context, out, size);
    if (write == nullptr) {
        ftdi_transfer_data_done(read);
        return -1;
    }
    const int written = ftdi_transfer_data_done(write);
    const int got = ftdi_transfer_data_done(read);
    if (written < 0) {
        return written;
    }
    if (got < 0) {
        return got;
    }
    return written == size && got == size ? 0 : -1;
}

} // namespace

FtdiCalls real_ftdi_calls()
{
    return FtdiCalls{
        .new_context = ftdi_new,
        .free_context = ftdi_free,
        .find_all = ftdi_usb_find_all,
        .free_list = ftdi_list_free,
        .device_ids = device_ids,
        .serial_number = serial_number,
        .open_device = ftdi_usb_open_dev,
        .close_device = ftdi_usb_close,
        .set_latency_timer = ftdi_set_latency_timer,
        .set_baudrate = ftdi_set_baudrate,
        .set_bitmode = ftdi_set_bitmode,
        .exchange = exchange,
        .error_string = ftdi_get_error_string,
    };
}

FtdiCalls ftdi_calls = real_ftdi_calls();
