// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Opening the port backends through a fake operating system: every call that opening and
// driving the port makes is written to standard error as one line, so that a death test
// sees the whole story of a run in order: which device was opened, which rights were given
// up when, the register accesses, the release at the end, and the message of a failure.
#include "os/process.h"
#include "os/system_calls.h"
#include "port/port.h"
#include "run/port_choice.h"
#include "support/fake_os_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using ::testing::ExitedWithCode;

// What the fake system answers. An errno of 0 means the call succeeds.
struct FakeSystem {
    bool parport0_exists = true;  // stat("/dev/parport0")
    bool any_parport = true;      // some /dev/parport*
    bool any_usb_printer = false; // some /dev/usb/lp*
    int open_errno = 0;
    int excl_errno = 0;
    int claim_errno[2] = {0, 0}; // the first claim, and the one after a reopen
    int setmode_errno = 0;
    bool direct_supported = true;
    int ioperm_errno = 0;
    uid_t uid[3] = {1000, 1000, 1000}; // real, effective, saved
    gid_t gid[3] = {1000, 1000, 1000};
    int setresuid_errno = 0;
    bool setresuid_without_effect = false;
    std::uint8_t status = 0x5A;
    // What fstat finds behind every descriptor: a ppdev node unless a case says otherwise.
    mode_t node_type = S_IFCHR;
    unsigned node_major = 99;
    bool node_swapped_after_check = false; // the second fstat sees another device
};

FakeSystem fake;
int next_fd = 7;
int claims = 0;
int fstats = 0;

int fake_open(const char* path, int flags)
{
    trace("open %s%s\n", path,
          flags == O_RDWR                 ? " O_RDWR"
          : flags == (O_PATH | O_CLOEXEC) ? " O_PATH"
                                          : " (other flags)");
    if (fake.open_errno != 0) {
        return fail_with("open", fake.open_errno);
    }
    return next_fd++;
}

int fake_fstat(int fd, struct stat* info)
{
    trace("fstat %d\n", fd);
    *info = {};
    info->st_mode = fake.node_type | 0660;
    info->st_rdev = makedev(fake.node_major, 0);
    info->st_dev = 5;
    info->st_ino = fake.node_swapped_after_check && fstats > 0 ? 43 : 42;
    ++fstats;
    return 0;
}

int fake_close(int fd)
{
    trace("close %d\n", fd);
    return 0;
}

int fake_ioctl(int fd, unsigned long request, void* argument)
{
    const unsigned char* byte = static_cast<unsigned char*>(argument);
    switch (request) {
    case PPEXCL:
        trace("ioctl %d PPEXCL\n", fd);
        return fake.excl_errno != 0 ? fail_with("PPEXCL", fake.excl_errno) : 0;
    case PPCLAIM: {
        trace("ioctl %d PPCLAIM\n", fd);
        const int error = fake.claim_errno[claims < 2 ? claims : 1];
        ++claims;
        return error != 0 ? fail_with("PPCLAIM", error) : 0;
    }
    case PPSETMODE:
        trace("ioctl %d PPSETMODE %s\n", fd,
              *static_cast<int*>(argument) == IEEE1284_MODE_COMPAT ? "COMPAT" : "other");
        return fake.setmode_errno != 0 ? fail_with("PPSETMODE", fake.setmode_errno) : 0;
    case PPWDATA:
        trace("ioctl %d PPWDATA 0x%02X\n", fd, *byte);
        return 0;
    case PPWCONTROL:
        trace("ioctl %d PPWCONTROL 0x%02X\n", fd, *byte);
        return 0;
    case PPRSTATUS:
        trace("ioctl %d PPRSTATUS\n", fd);
        *static_cast<unsigned char*>(argument) = fake.status;
        return 0;
    case PPRELEASE:
        trace("ioctl %d PPRELEASE\n", fd);
        return 0;
    default:
        trace("ioctl %d unexpected 0x%lX\n", fd, request);
        return fail_with("ioctl", EINVAL);
    }
}

bool fake_node_exists(const char* path)
{
    return std::strcmp(path, "/dev/parport0") == 0 && fake.parport0_exists;
}

bool fake_any_node_like(const char* pattern)
{
    if (std::strcmp(pattern, "/dev/parport*") == 0) {
        return fake.any_parport;
    }
    if (std::strcmp(pattern, "/dev/usb/lp*") == 0) {
        return fake.any_usb_printer;
    }
    trace("glob %s\n", pattern);
    return false;
}

void fake_nodes_like(const char* pattern, char* names, std::size_t)
{
    trace("glob %s\n", pattern);
    names[0] = '\0';
}

int fake_ioperm(unsigned long from, unsigned long count, int turn_on)
{
    trace("ioperm 0x%lX %lu %d\n", from, count, turn_on);
    return fake.ioperm_errno != 0 ? fail_with("ioperm", fake.ioperm_errno) : 0;
}

void fake_outb(std::uint8_t value, std::uint16_t port) { trace("outb 0x%02X 0x%X\n", value, port); }

void fake_outw(std::uint16_t value, std::uint16_t port)
{
    trace("outw 0x%04X 0x%X\n", value, port);
}

std::uint8_t fake_inb(std::uint16_t port)
{
    trace("inb 0x%X\n", port);
    return fake.status;
}

int fake_getresuid(uid_t* real, uid_t* effective, uid_t* saved)
{
    *real = fake.uid[0];
    *effective = fake.uid[1];
    *saved = fake.uid[2];
    return 0;
}

int fake_getresgid(gid_t* real, gid_t* effective, gid_t* saved)
{
    *real = fake.gid[0];
    *effective = fake.gid[1];
    *saved = fake.gid[2];
    return 0;
}

int fake_setresuid(uid_t real, uid_t effective, uid_t saved)
{
    trace("setresuid %u %u %u\n", real, effective, saved);
    if (fake.setresuid_errno != 0) {
        return fail_with("setresuid", fake.setresuid_errno);
    }
    if (!fake.setresuid_without_effect) {
        fake.uid[0] = real;
        fake.uid[1] = effective;
        fake.uid[2] = saved;
    }
    return 0;
}

int fake_setresgid(gid_t real, gid_t effective, gid_t saved)
{
    trace("setresgid %u %u %u\n", real, effective, saved);
    fake.gid[0] = real;
    fake.gid[1] = effective;
    fake.gid[2] = saved;
    return 0;
}

void install_fake_system(const FakeSystem& system)
{
    fake = system;
    next_fd = 7;
    claims = 0;
    fstats = 0;
    system_calls = SystemCalls{
        .open = fake_open,
        .close = fake_close,
        .ioctl = fake_ioctl,
        .fstat = fake_fstat,
        .node_exists = fake_node_exists,
        .any_node_like = fake_any_node_like,
        .nodes_like = fake_nodes_like,
        .direct_io_supported = system.direct_supported,
        .ioperm = fake_ioperm,
        .outb = fake_outb,
        .outw = fake_outw,
        .inb = fake_inb,
        .getresuid = fake_getresuid,
        .getresgid = fake_getresgid,
        .setresuid = fake_setresuid,
        .setresgid = fake_setresgid,
    };
}

// Opens the port as the program does, then makes the accesses of a line driver (a supply
// change, a clock edge, a sample of pin 11) and leaves normally. Any of it that a failed opening
// lets through shows in the trace and in the exit status.
[[noreturn]] void open_then_use(const FakeSystem& system, const char* choice)
{
    install_fake_system(system);
    open_port(choice);
    BoardLevels levels = BOARD_OFF;
    port_change({BoardLine::vdd, levels});
    levels.clock = true;
    port_change({BoardLine::clock, levels});
    trace("pin 11 %s\n", port_read_data_in() ? "high" : "low");
    leave_process(0);
}

FakeSystem setuid_root()
{
    FakeSystem system;
    system.uid[1] = 0;
    system.uid[2] = 0;
    return system;
}

class PortOpening : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// One way of opening the port: what VIZEZORO_PORT says, the system the program finds, and
// everything it reports, the port trace first.
struct OpeningCase {
    const char* name;
    const char* choice;
    FakeSystem system;
    const char* output;
};

// A case shows in the test list and in a failure by the port it names, not as the bytes of
// its record.
void PrintTo(const OpeningCase& c, std::ostream* out)
{
    *out << "VIZEZORO_PORT=" << (c.choice != nullptr ? c.choice : "(unset)");
}

FakeSystem with(void (*change)(FakeSystem&), FakeSystem system = FakeSystem{})
{
    change(system);
    return system;
}

class PortOpeningFailure : public PortOpening, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(PortOpeningFailure, EndsWithStatusOneAndTheCauseAndFixBeforeAnyPortAccess)
{
    const OpeningCase& c = GetParam();
    EXPECT_EXIT(open_then_use(c.system, c.choice), ExitedWithCode(1), ::testing::StrEq(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    EachCause, PortOpeningFailure,
    ::testing::Values(
        OpeningCase{"ppdev_driver_not_loaded", "/dev/parport0", with([](FakeSystem& s) {
                        s.open_errno = ENOENT;
                        s.any_parport = false;
                    }),
                    "open /dev/parport0 O_RDWR\nopen: ENOENT\n"
                    "vizezoro: /dev/parport0: no such device, and there is no /dev/parport* at "
                    "all: the ppdev driver is not loaded. Load it with \"modprobe ppdev\" (as "
                    "root) and run again.\n"},
        OpeningCase{"no_such_device", "/dev/parport3",
                    with([](FakeSystem& s) { s.open_errno = ENOENT; }),
                    "open /dev/parport3 O_RDWR\nopen: ENOENT\n"
                    "vizezoro: /dev/parport3: no such device. Name one of the ports that exist "
                    "(ls /dev/parport*) in VIZEZORO_PORT.\n"},
        OpeningCase{"no_port_behind_the_node", "/dev/parport1",
                    with([](FakeSystem& s) { s.open_errno = ENXIO; }),
                    "open /dev/parport1 O_RDWR\nopen: ENXIO\n"
                    "vizezoro: /dev/parport1: no parallel port answers behind this device node. "
                    "Check that the port exists and is enabled (ls /proc/sys/dev/parport/) and "
                    "that the ppdev driver is loaded (\"modprobe ppdev\").\n"},
        OpeningCase{"permission_denied", "", with([](FakeSystem& s) { s.open_errno = EACCES; }),
                    "open /dev/parport0 O_RDWR\nopen: EACCES\n"
                    "vizezoro: /dev/parport0: permission denied. Join the group that owns the "
                    "device, usually lp (\"sudo usermod -aG lp $USER\", then log in again), or "
                    "give yourself access to it with a udev rule.\n"},
        OpeningCase{"busy_with_the_printer_driver", "/dev/parport0",
                    with([](FakeSystem& s) { s.claim_errno[0] = EBUSY; }),
                    "open /dev/parport0 O_RDWR\nioctl 7 PPEXCL\nioctl 7 PPCLAIM\nPPCLAIM: EBUSY\n"
                    "vizezoro: /dev/parport0: the port is busy: another driver holds it, most "
                    "likely the lp printer driver. Unload that with \"rmmod lp\" (as root) and "
                    "run again.\n"},
        OpeningCase{"held_by_another_program_or_missing", "/dev/parport0",
                    with([](FakeSystem& s) { s.claim_errno[0] = s.claim_errno[1] = ENXIO; }),
                    "open /dev/parport0 O_RDWR\nioctl 7 PPEXCL\nioctl 7 PPCLAIM\nPPCLAIM: ENXIO\n"
                    "close 7\nopen /dev/parport0 O_RDWR\nioctl 8 PPCLAIM\nPPCLAIM: ENXIO\n"
                    "vizezoro: /dev/parport0: no parallel port answers behind this device node, "
                    "or another program holds it for itself. Check that the port exists (ls "
                    "/proc/sys/dev/parport/) and that no other program is using it.\n"},
        OpeningCase{"usb_printer_adapter", "/dev/usb/lp0", FakeSystem{},
                    "vizezoro: /dev/usb/lp0: a USB printer adapter cannot drive the programmer: "
                    "it passes print data only, not single port lines. Connect the programmer "
                    "to a real parallel port (on the mainboard or a PCI or PCIe card) and name "
                    "its /dev/parportN.\n"},
        OpeningCase{"not_a_ppdev_device", "/dev/ttyS0",
                    with([](FakeSystem& s) { s.excl_errno = s.claim_errno[0] = ENOTTY; }),
                    "open /dev/ttyS0 O_RDWR\nioctl 7 PPEXCL\nPPEXCL: ENOTTY\nioctl 7 PPCLAIM\n"
                    "PPCLAIM: ENOTTY\n"
                    "vizezoro: /dev/ttyS0: not a parallel port of the ppdev driver. Name a "
                    "/dev/parportN device in VIZEZORO_PORT.\n"},
        // A failure after the claim still releases the port on the way out.
        OpeningCase{"compatibility_mode_refused", "/dev/parport0",
                    with([](FakeSystem& s) { s.setmode_errno = EIO; }),
                    "open /dev/parport0 O_RDWR\nioctl 7 PPEXCL\nioctl 7 PPCLAIM\n"
                    "ioctl 7 PPSETMODE COMPAT\nPPSETMODE: EIO\n"
                    "vizezoro: /dev/parport0: cannot set the port to compatibility mode: "
                    "Input/output error. Check the port settings in the BIOS setup.\n"
                    "ioctl 7 PPRELEASE\nclose 7\n"},
        OpeningCase{"rights_not_given_up_after_the_claim", "/dev/parport0",
                    with([](FakeSystem& s) { s.setresuid_errno = EPERM; }, setuid_root()),
                    "open /dev/parport0 O_PATH\nfstat 7\nopen /proc/self/fd/7 O_RDWR\n"
                    "close 7\nfstat 8\nioctl 8 PPEXCL\nioctl 8 PPCLAIM\n"
                    "setresuid 1000 1000 1000\nsetresuid: EPERM\n"
                    "vizezoro: cannot give up the extra user rights: Operation not permitted. "
                    "Stopping rather than going on with them.\n"
                    "ioctl 8 PPRELEASE\nclose 8\n"},
        OpeningCase{"direct_access_refused", "direct",
                    with([](FakeSystem& s) { s.ioperm_errno = EPERM; }),
                    "ioperm 0x378 4 1\nioperm: EPERM\n"
                    "vizezoro: I/O ports 0x378-0x37B: direct access refused: it needs root or "
                    "the CAP_SYS_RAWIO capability. Run the program as root (or install it "
                    "setuid root: it gives up root right after taking the port), or go through "
                    "the ppdev driver: VIZEZORO_PORT=/dev/parport0.\n"},
        OpeningCase{"direct_access_not_on_this_machine", "direct",
                    with([](FakeSystem& s) { s.direct_supported = false; }),
                    "vizezoro: I/O ports 0x378-0x37B: direct register access is not supported "
                    "on this machine (only on x86 PCs running Linux). Go through the ppdev "
                    "driver instead: VIZEZORO_PORT=/dev/parport0.\n"},
        // setresuid "succeeds" but the saved id stays root: the check catches it.
        OpeningCase{"rights_still_held_after_giving_them_up", "direct",
                    with([](FakeSystem& s) { s.setresuid_without_effect = true; }, setuid_root()),
                    "ioperm 0x378 4 1\nsetresuid 1000 1000 1000\n"
                    "vizezoro: the extra rights of a setuid program are still held after "
                    "giving them up. Stopping rather than going on with them.\n"},
        OpeningCase{"default_finds_no_port", nullptr, with([](FakeSystem& s) {
                        s.parport0_exists = false;
                        s.ioperm_errno = EPERM;
                    }),
                    "ioperm 0x378 4 1\nioperm: EPERM\n"
                    "vizezoro: /dev/parport0: no such device, and direct access to I/O ports "
                    "0x378-0x37B was refused. Load the ppdev driver (\"modprobe ppdev\") with "
                    "the programmer on a parallel port, or run as root for direct access "
                    "(VIZEZORO_PORT=direct); for a dry run without hardware, set "
                    "VIZEZORO_PORT=sim.\n"},
        // A kernel without ioperm: more rights would not help, and the cause is named.
        OpeningCase{"default_finds_no_port_and_no_ioperm", nullptr, with([](FakeSystem& s) {
                        s.parport0_exists = false;
                        s.ioperm_errno = ENOSYS;
                        s.uid[0] = s.uid[1] = s.uid[2] = 0;
                    }),
                    "ioperm 0x378 4 1\nioperm: ENOSYS\n"
                    "vizezoro: /dev/parport0: no such device, and direct access to I/O ports "
                    "0x378-0x37B failed: Function not implemented. Load the ppdev driver "
                    "(\"modprobe ppdev\") with the programmer on a parallel port; for a dry run "
                    "without hardware, set VIZEZORO_PORT=sim.\n"},
        OpeningCase{"default_finds_only_a_usb_adapter_on_a_machine_without_direct_io", "",
                    with([](FakeSystem& s) {
                        s.parport0_exists = false;
                        s.any_usb_printer = true;
                        s.direct_supported = false;
                    }),
                    "vizezoro: /dev/parport0: no such device, and direct register access is not "
                    "supported on this machine. A USB printer adapter (/dev/usb/lp*) cannot "
                    "drive the programmer: it needs a real parallel port. Load the ppdev driver "
                    "(\"modprobe ppdev\") with the programmer on a parallel port; for a dry run "
                    "without hardware, set VIZEZORO_PORT=sim.\n"},
        OpeningCase{"a_word_that_names_no_port", "Sim", FakeSystem{},
                    "vizezoro: VIZEZORO_PORT=Sim: not a port. Set it to a ppdev device such as "
                    "/dev/parport0, to direct, to gpio:CHIP for GPIO lines, to ftdi: for an "
                    "FTDI USB adapter, or to sim for a dry run without hardware.\n"}),
    [](const ::testing::TestParamInfo<OpeningCase>& param) { return param.param.name; });

// Installed setuid or setgid, the program opens nothing but a ppdev device with its rights:
// anything else is refused before it is opened for real or sent an ioctl, and in the same
// words whether or not it exists, so that nothing is told about folders the user cannot read.
TEST_F(PortOpening, WithExtraRightsOnlyAPpdevDeviceIsOpened)
{
    const std::string refusal =
        ": not opened: this program runs with extra rights (it is installed setuid or setgid), "
        "and with them it opens nothing but a parallel port of the ppdev driver, a character "
        "device such as /dev/parport0. Name one in VIZEZORO_PORT.\n";
    struct Case {
        const char* path;
        FakeSystem system;
        std::string trace;
    };
    FakeSystem setgid_lp;
    setgid_lp.gid[1] = setgid_lp.gid[2] = 7;
    const Case cases[] = {
        {"/root/missing", with([](FakeSystem& s) { s.open_errno = ENOENT; }, setuid_root()),
         "open /root/missing O_PATH\nopen: ENOENT\n"},
        {"/root/hidden/file", with([](FakeSystem& s) { s.open_errno = EACCES; }, setgid_lp),
         "open /root/hidden/file O_PATH\nopen: EACCES\n"},
        {"/root/secret", with([](FakeSystem& s) { s.node_type = S_IFREG; }, setuid_root()),
         "open /root/secret O_PATH\nfstat 7\nclose 7\n"},
        {"/dev/tty0", with([](FakeSystem& s) { s.node_major = 4; }, setgid_lp),
         "open /dev/tty0 O_PATH\nfstat 7\nclose 7\n"},
        // The node behind the reference is not the one that was checked.
        {"/dev/parport0",
         with([](FakeSystem& s) { s.node_swapped_after_check = true; }, setuid_root()),
         "open /dev/parport0 O_PATH\nfstat 7\nopen /proc/self/fd/7 O_RDWR\nclose 7\n"
         "fstat 8\nclose 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EXIT(open_then_use(c.system, c.path), ExitedWithCode(1),
                    ::testing::StrEq(c.trace + "vizezoro: " + c.path + refusal));
    }
}

// A setuid-root run on /dev/parport0: the path taken as a bare reference first, the ppdev
// device behind it opened through that reference, the rights given up after the claim.
constexpr const char SETUID_ROOT_SESSION[] =
    "open /dev/parport0 O_PATH\nfstat 7\nopen /proc/self/fd/7 O_RDWR\n"
    "close 7\nfstat 8\nioctl 8 PPEXCL\nioctl 8 PPCLAIM\n"
    "setresuid 1000 1000 1000\nioctl 8 PPSETMODE COMPAT\n"
    "ioctl 8 PPWDATA 0x01\nioctl 8 PPWCONTROL 0x0E\nioctl 8 PPRSTATUS\n"
    "pin 11 high\n"
    "ioctl 8 PPRELEASE\nclose 8\n";

class PortOpeningSuccess : public PortOpening, public ::testing::WithParamInterface<OpeningCase> {};

// The backend carries each access to the matching ioctl or I/O instruction; the rights of
// a setuid program are gone after the claim or ioperm and before the first access; the
// port is released at the end.
TEST_P(PortOpeningSuccess, InstallsABackendThatReachesTheRegisters)
{
    const OpeningCase& c = GetParam();
    EXPECT_EXIT(open_then_use(c.system, c.choice), ExitedWithCode(0), ::testing::StrEq(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    EachBackend, PortOpeningSuccess,
    ::testing::Values(
        // ppdev cannot reach 0x37B: the clock write becomes its low byte alone.
        OpeningCase{"named_ppdev_device", "/dev/parport1", FakeSystem{},
                    "open /dev/parport1 O_RDWR\nioctl 7 PPEXCL\nioctl 7 PPCLAIM\n"
                    "ioctl 7 PPSETMODE COMPAT\n"
                    "ioctl 7 PPWDATA 0x01\nioctl 7 PPWCONTROL 0x0E\nioctl 7 PPRSTATUS\n"
                    "pin 11 high\n"
                    "ioctl 7 PPRELEASE\nclose 7\n"},
        // With extra rights only a ppdev device behind the path is opened.
        OpeningCase{"default_ppdev_as_setuid_root", nullptr, setuid_root(), SETUID_ROOT_SESSION},
        // Effective ids given back already, the saved set-user-ID still root: it could take
        // root again at any time, so these are extra rights all the same.
        OpeningCase{"only_the_saved_set_user_id_is_root", "/dev/parport0",
                    with([](FakeSystem& s) { s.uid[2] = 0; }), SETUID_ROOT_SESSION},
        // Another driver's exclusive claim: the port is opened again the same careful way.
        OpeningCase{"exclusive_use_refused_as_setgid_lp", "/dev/parport0", with([](FakeSystem& s) {
                        s.gid[1] = 7;
                        s.gid[2] = 7;
                        s.claim_errno[0] = ENXIO;
                    }),
                    "open /dev/parport0 O_PATH\nfstat 7\nopen /proc/self/fd/7 O_RDWR\n"
                    "close 7\nfstat 8\nioctl 8 PPEXCL\nioctl 8 PPCLAIM\nPPCLAIM: ENXIO\n"
                    "close 8\nopen /dev/parport0 O_PATH\nfstat 9\n"
                    "open /proc/self/fd/9 O_RDWR\nclose 9\nfstat 10\nioctl 10 PPCLAIM\n"
                    "setresgid 1000 1000 1000\nioctl 10 PPSETMODE COMPAT\n"
                    "ioctl 10 PPWDATA 0x01\nioctl 10 PPWCONTROL 0x0E\nioctl 10 PPRSTATUS\n"
                    "pin 11 high\n"
                    "ioctl 10 PPRELEASE\nclose 10\n"},
        OpeningCase{"kernel_without_exclusive_claims", "/dev/parport0",
                    with([](FakeSystem& s) { s.excl_errno = ENOTTY; }),
                    "open /dev/parport0 O_RDWR\nioctl 7 PPEXCL\nPPEXCL: ENOTTY\n"
                    "ioctl 7 PPCLAIM\nioctl 7 PPSETMODE COMPAT\n"
                    "ioctl 7 PPWDATA 0x01\nioctl 7 PPWCONTROL 0x0E\nioctl 7 PPRSTATUS\n"
                    "pin 11 high\n"
                    "ioctl 7 PPRELEASE\nclose 7\n"},
        // Another driver registered on the port refuses exclusive use, not a plain claim.
        OpeningCase{"exclusive_use_refused", "/dev/parport0",
                    with([](FakeSystem& s) { s.claim_errno[0] = ENXIO; }),
                    "open /dev/parport0 O_RDWR\nioctl 7 PPEXCL\nioctl 7 PPCLAIM\nPPCLAIM: ENXIO\n"
                    "close 7\nopen /dev/parport0 O_RDWR\nioctl 8 PPCLAIM\n"
                    "ioctl 8 PPSETMODE COMPAT\n"
                    "ioctl 8 PPWDATA 0x01\nioctl 8 PPWCONTROL 0x0E\nioctl 8 PPRSTATUS\n"
                    "pin 11 high\n"
                    "ioctl 8 PPRELEASE\nclose 8\n"},
        // Group before user, both right after ioperm, before the first access.
        OpeningCase{"direct_as_setuid_and_setgid_root", "direct",
                    with(
                        [](FakeSystem& s) {
                            s.gid[1] = 0;
                            s.gid[2] = 0;
                        },
                        setuid_root()),
                    "ioperm 0x378 4 1\nsetresgid 1000 1000 1000\nsetresuid 1000 1000 1000\n"
                    "outb 0x01 0x378\noutw 0x000E 0x37A\ninb 0x379\npin 11 high\n"},
        OpeningCase{"direct_with_only_the_saved_set_group_id_of_lp", "direct",
                    with([](FakeSystem& s) { s.gid[2] = 7; }),
                    "ioperm 0x378 4 1\nsetresgid 1000 1000 1000\n"
                    "outb 0x01 0x378\noutw 0x000E 0x37A\ninb 0x379\npin 11 high\n"},
        OpeningCase{"default_falls_back_to_direct", "",
                    with([](FakeSystem& s) { s.parport0_exists = false; }),
                    "ioperm 0x378 4 1\n"
                    "outb 0x01 0x378\noutw 0x000E 0x37A\ninb 0x379\npin 11 high\n"}),
    [](const ::testing::TestParamInfo<OpeningCase>& param) { return param.param.name; });

// The simulated programmer gets no rights meant for the port: a setuid program gives them
// up before the simulator touches its files. The one status read reaches the simulated
// board, which counts a microsecond for it.
TEST_F(PortOpening, SimulatedProgrammerStartsWithoutExtraRights)
{
    EXPECT_EXIT(
        {
            for (const char* name :
                 {"VIZEZORO_SIM_CHIP", "VIZEZORO_SIM_MEMORY", "VIZEZORO_SIM_FAULT",
                  "VIZEZORO_SIM_TRACE", "VIZEZORO_SIM_REALTIME"}) {
                unsetenv(name);
            }
            install_fake_system(setuid_root());
            open_port("sim");
            port_read_data_in();
            leave_process(0);
        },
        ExitedWithCode(0),
        ::testing::StrEq("setresuid 1000 1000 1000\n"
                         "sim: 0 violations, 0.000001 s simulated, supplies off\n"));
}

TEST_F(PortOpening, EnvironmentChoosesTheBackend)
{
    EXPECT_EXIT(
        {
            install_fake_system(FakeSystem{});
            setenv("VIZEZORO_PORT", "direct", 1);
            open_port_from_environment();
            leave_process(0);
        },
        ExitedWithCode(0), ::testing::StrEq("ioperm 0x378 4 1\n"));
}

} // namespace
