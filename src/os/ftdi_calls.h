// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The calls into libftdi1 (and the one into libusb that it leaves to its callers) behind the
// FTDI adapter backend, gathered in one table as the system calls are: every way opening or
// driving an adapter can fail can be exercised without one, and VIZEZORO_PORT=ftdi:sim puts
// a simulated adapter in front of the simulated programmer at this boundary. The backend
// calls the library through it and through nothing else.
#pragma once

#include <cstdint>
#include <ftdi.h>

struct FtdiCalls {
    ftdi_context* (*new_context)();
    void (*free_context)(ftdi_context* context);
    // The adapters of `vendor`:`product` on the buses (0:0, FTDI's own IDs); their count, or
    // a negative error code of the library.
    int (*find_all)(ftdi_context* context, ftdi_device_list** list, int vendor, int product);
    void (*free_list)(ftdi_device_list** list);
    // The device's USB IDs; false when its descriptor cannot be read.
    bool (*device_ids)(libusb_device* device, std::uint16_t* vendor, std::uint16_t* product);
    // Its serial number ("" where it has none or it cannot be read without opening it); 0,
    // or the library's error code.
    int (*serial_number)(ftdi_context* context, libusb_device* device, char* serial, int size);
    // 0, or the library's error code: -4 the device cannot be opened (most often the rights
    // on its node), -5 it cannot be claimed (another program holds it, or the kernel's serial
    // driver could not be detached from it).
    int (*open_device)(ftdi_context* context, libusb_device* device);
    int (*close_device)(ftdi_context* context);
    int (*set_latency_timer)(ftdi_context* context, unsigned char milliseconds);
    int (*set_baudrate)(ftdi_context* context, int baudrate);
    int (*set_bitmode)(ftdi_context* context, unsigned char outputs, unsigned char mode);
    // Writes `size` bytes and reads the `size` samples that synchronous bit-bang mode gives
    // back for them, the two transfers running together; 0, or the library's error code.
    int (*exchange)(ftdi_context* context, unsigned char* out, unsigned char* in, int size);
    const char* (*error_string)(ftdi_context* context);
};

// The table in use; starts as real_ftdi_calls().
extern FtdiCalls ftdi_calls;
FtdiCalls real_ftdi_calls();
