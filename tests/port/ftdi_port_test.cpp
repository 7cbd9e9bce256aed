// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The FTDI adapter backend through a fake libftdi1: every library call it makes is written
// to standard error as one line, so that a death test sees the whole story in order: which
// adapter was chosen, how its pins were set up, the bytes of each USB transfer, the close on
// the way out, and the message of a refusal.
#include "os/ftdi_calls.h"
#include "os/process.h"
#include "os/system_calls.h"
#include "port/port.h"
#include "run/port_choice.h"
#include "support/fake_os_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

struct FakeAdapter {
    std::uint16_t vendor = 0x0403;
    std::uint16_t product = 0x6001;
    const char* serial = "";
};

struct FakeLibrary {
    FakeAdapter adapters[2] = {{0x0403, 0x6001, "A1"}, {0x0403, 0x6014, "B2"}};
    std::size_t count = 1;                                    // how many of them are plugged in
    const char* wiring = "1=D0,2=D1,14=D2,16=D4,17=D5,11=D3"; // nullptr: unset
    int open_error = 0;
    int bitmode_error = 0;
    int exchanges_before_unplug = -1; // -1: it stays
    uid_t effective_uid = 1000;
};

FakeLibrary fake;
ftdi_context context_storage{};
std::vector<ftdi_device_list> entries;
int exchanges = 0;

libusb_device* device_of(std::size_t index)
{
    return reinterpret_cast<libusb_device*>(&fake.adapters[index]);
}

std::size_t index_of(libusb_device* device)
{
    return std::size_t(reinterpret_cast<FakeAdapter*>(device) - fake.adapters);
}

ftdi_context* fake_new() { return &context_storage; }
void fake_free(ftdi_context*) { trace("free\n"); }

int fake_find_all(ftdi_context*, ftdi_device_list** list, int vendor, int product)
{
    trace("find %04x:%04x\n", vendor, product);
    entries.assign(fake.count, ftdi_device_list{});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].dev = device_of(i);
        entries[i].next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    }
    *list = entries.empty() ? nullptr : entries.data();
    return int(entries.size());
}

void fake_free_list(ftdi_device_list** list) { *list = nullptr; }

bool fake_ids(libusb_device* device, std::uint16_t* vendor, std::uint16_t* product)
{
    *vendor = fake.adapters[index_of(device)].vendor;
    *product = fake.adapters[index_of(device)].product;
    return true;
}

int fake_serial(ftdi_context*, libusb_device* device, char* serial, int size)
{
    std::snprintf(serial, std::size_t(size), "%s", fake.adapters[index_of(device)].serial);
    return 0;
}

int fake_open(ftdi_context*, libusb_device* device)
{
    trace("open %zu\n", index_of(device));
    return fake.open_error;
}

int fake_close(ftdi_context*)
{
    trace("close\n");
    return 0;
}

int fake_latency(ftdi_context*, unsigned char ms)
{
    trace("latency %u\n", ms);
    return 0;
}

int fake_baudrate(ftdi_context*, int baudrate)
{
    trace("baud %d\n", baudrate);
    return 0;
}

int fake_bitmode(ftdi_context*, unsigned char outputs, unsigned char mode)
{
    trace("bitmode 0x%02X %s\n", outputs, mode == BITMODE_SYNCBB ? "sync" : "other");
    return fake.bitmode_error;
}

// Answers each byte with pin 11 (D3) high.
int fake_exchange(ftdi_context*, unsigned char* out, unsigned char* in, int size)
{
    if (exchanges++ == fake.exchanges_before_unplug) {
        trace("exchange of %d bytes: gone\n", size);
        return -666;
    }
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", out[i]);
        bytes += hex;
        in[i] = 0x08;
    }
    trace("exchange%s\n", bytes.c_str());
    return 0;
}

const char* fake_error(ftdi_context*) { return "the fake's error"; }

int fake_getresuid(uid_t* real, uid_t* effective, uid_t* saved)
{
    *real = 1000;
    *effective = *saved = fake.effective_uid;
    return 0;
}

int fake_getresgid(gid_t* real, gid_t* effective, gid_t* saved)
{
    *real = *effective = *saved = 1000;
    return 0;
}

// Opens the port as the program does, then makes the line driver's accesses: VDD on, a clock
// edge, a sample of pin 11; and leaves normally.
void install_fake_library(const FakeLibrary& library)
{
    fake = library;
    if (fake.wiring != nullptr) {
        setenv("VIZEZORO_FTDI_LINES", fake.wiring, 1);
    } else {
        unsetenv("VIZEZORO_FTDI_LINES");
    }
    ftdi_calls =
        FtdiCalls{fake_new,     fake_free,     fake_find_all, fake_free_list, fake_ids,
                  fake_serial,  fake_open,     fake_close,    fake_latency,   fake_baudrate,
                  fake_bitmode, fake_exchange, fake_error};
    system_calls.getresuid = fake_getresuid;
    system_calls.getresgid = fake_getresgid;
}

[[noreturn]] void open_then_use(const FakeLibrary& library, const char* choice)
{
    install_fake_library(library);
    open_port(choice);
    BoardLevels levels = BOARD_OFF;
    levels.vdd_on = true;
    port_change({BoardLine::vdd, levels});
    levels.clock = true;
    port_change({BoardLine::clock, levels});
    trace("pin 11 %s\n", port_read_data_in() ? "high" : "low");
    leave_process(0);
}

class FtdiPort : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The pins come up switched off: every pin an input while the at-rest byte (VDD and VPP
// switches high, 0x12 on this wiring) goes into the latch, then the five outputs (0x37); a
// line change is one byte, a sample one more byte after the last change, all in one
// transfer; the adapter is closed on the way out.
TEST_F(FtdiPort, SetsThePinsUpSwitchedOffAndSendsAChangeAByte)
{
    EXPECT_EXIT(open_then_use(FakeLibrary{}, "ftdi:"), ExitedWithCode(0),
                ::testing::StrEq("find 0000:0000\n"
                                 "open 0\n"
                                 "latency 1\n"
                                 "baud 62500\n"
                                 "bitmode 0x00 sync\n"
                                 "exchange 12\n"
                                 "bitmode 0x37 sync\n"
                                 "exchange 10 11 11\n"
                                 "pin 11 high\n"
                                 "close\n"
                                 "free\n"));
}

// A production run checks the adapter before its loop and closes it again: each chip's
// process opens it for itself, as an open USB device does not cross a fork.
[[noreturn]] void production_run()
{
    install_fake_library(FakeLibrary{});
    open_port_for_production("ftdi:");
    trace("the loop%s\n", port_opened_in_chip_process() ? "" : " with the port open");
    open_port_in_chip_process();
    trace("pin 11 %s\n", port_read_data_in() ? "high" : "low");
    leave_process(0);
}

TEST_F(FtdiPort, AProductionRunOpensTheAdapterInEachChipsProcess)
{
    EXPECT_EXIT(production_run(), ExitedWithCode(0),
                ::testing::ContainsRegex("^find 0000:0000\nopen 0\n(.*\n)*close\nfree\nthe "
                                         "loop\nfind 0000:0000\nopen 0\n(.*\n)*pin 11 "
                                         "high\nclose\nfree\n$"));
}

// An ending drops what the queue holds of the step it cut short (here the supplies going on
// and a clock edge): none of it reaches the pins, not even with the flush that follows.
[[noreturn]] void queue_then_discard()
{
    install_fake_library(FakeLibrary{});
    open_port("ftdi:");
    port_change({BoardLine::vpp, {.vpp_on = true}});
    port_change({BoardLine::clock, {.vpp_on = true, .clock = true}});
    port_discard_queued();
    trace("flush\n");
    port_flush();
    leave_process(0);
}

TEST_F(FtdiPort, AnEndingDropsTheQueuedChanges)
{
    EXPECT_EXIT(queue_then_discard(), ExitedWithCode(0),
                ::testing::EndsWith("bitmode 0x37 sync\nflush\nclose\nfree\n"));
}

TEST_F(FtdiPort, ChoosesTheAdapterByPlaceSerialOrIds)
{
    FakeLibrary two;
    two.count = 2;
    struct Case {
        const char* choice;
        const char* trace;
    };
    for (const Case& c :
         {Case{"ftdi:1", "find 0000:0000\nopen 1\n"}, Case{"ftdi:B2", "find 0000:0000\nopen 1\n"},
          Case{"ftdi:A1", "find 0000:0000\nopen 0\n"}}) {
        EXPECT_EXIT(open_then_use(two, c.choice), ExitedWithCode(0), ::testing::StartsWith(c.trace))
            << c.choice;
    }
    FakeLibrary one;
    one.adapters[0] = {0x0403, 0x6014, "H1"};
    EXPECT_EXIT(open_then_use(one, "ftdi:0403:6014"), ExitedWithCode(0),
                ::testing::StartsWith("find 0403:6014\nopen 0\n"));
}

// Each refusal ends with status 1 and a message that says what to do, before any pin is
// driven: no bit-bang mode set, no byte sent.
TEST_F(FtdiPort, RefusesWithTheCauseAndTheFixBeforeAnyPinIsDriven)
{
    struct Case {
        const char* name;
        const char* choice;
        FakeLibrary library;
        const char* message;
    };
    FakeLibrary none;
    none.count = 0;
    FakeLibrary two;
    two.count = 2;
    FakeLibrary denied;
    denied.open_error = -4;
    FakeLibrary busy;
    busy.open_error = -5;
    FakeLibrary no_bitbang;
    no_bitbang.bitmode_error = -1;
    FakeLibrary unwired;
    unwired.wiring = nullptr;
    FakeLibrary past_d7;
    past_d7.wiring = "1=D0,2=D1,14=D2,16=D4,17=D8,11=D3";
    FakeLibrary setuid;
    setuid.effective_uid = 0;
    const Case cases[] = {
        {"no adapter", "ftdi:", none,
         "vizezoro: ftdi:: no FTDI adapter with FTDI's IDs (0403:6001, 6010, 6011, 6014, 6015) "
         "on USB. Plug the adapter in and check that lsusb lists it"},
        {"two and none named", "ftdi:", two,
         "vizezoro: ftdi:: 2 adapters are plugged in: 0403:6001 serial A1 (ftdi:0), 0403:6014 "
         "serial B2 (ftdi:1). Name the one that the programmer hangs on"},
        {"no such serial", "ftdi:C3", two,
         "vizezoro: ftdi:C3: no such adapter. The adapters here: 0403:6001 serial A1 (ftdi:0), "
         "0403:6014 serial B2 (ftdi:1)."},
        {"no such place", "ftdi:2", two, "vizezoro: ftdi:2: no such adapter."},
        {"permission", "ftdi:", denied,
         "the rights on its USB device: join the group that owns it, plugdev"},
        {"held", "ftdi:", busy,
         "vizezoro: ftdi:: the adapter is in use: another program holds it, or the kernel's "
         "serial driver has it"},
        {"no bit-bang mode", "ftdi:", no_bitbang,
         "vizezoro: ftdi:: cannot set the adapter up in synchronous bit-bang mode: the fake's "
         "error."},
        {"no wiring", "ftdi:", unwired, "vizezoro: VIZEZORO_FTDI_LINES is not set"},
        {"a pin past D7", "ftdi:", past_d7,
         "vizezoro: VIZEZORO_FTDI_LINES: adapter pin D8 (pin 17) is not one of the adapter's"},
        {"extra rights", "ftdi:", setuid,
         "vizezoro: ftdi:: not opened: this program runs with "
         "extra rights"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(open_then_use(c.library, c.choice), ExitedWithCode(1),
                    ::testing::AllOf(HasSubstr(c.message),
                                     ::testing::Not(HasSubstr("bitmode 0x37")),
                                     ::testing::Not(HasSubstr("exchange 1"))))
            << c.name;
    }
}

// Unplugged in the middle of a run: the transfer fails, the run ends with status 1 and says
// so, and nothing more is sent to the adapter that is gone.
TEST_F(FtdiPort, AnAdapterUnpluggedEndsTheRunAsAFailure)
{
    FakeLibrary unplugged;
    unplugged.exchanges_before_unplug = 1; // the at-rest byte goes, the first run's transfer not
    EXPECT_EXIT(open_then_use(unplugged, "ftdi:"), ExitedWithCode(1),
                ::testing::AllOf(::testing::EndsWith("exchange of 3 bytes: gone\n"
                                                     "vizezoro: the FTDI adapter stopped "
                                                     "answering (the fake's error): the run ends "
                                                     "here. Its pins no longer drive the board, "
                                                     "whose lines float: take the chip out of "
                                                     "the socket before you plug the adapter in "
                                                     "again, then run again.\nclose\nfree\n"),
                                 ::testing::Not(HasSubstr("pin 11"))));
}

} // namespace
