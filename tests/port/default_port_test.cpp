// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The port taken when VIZEZORO_PORT names none, on a machine without one: the message names
// the cause and what to do, whole.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
// In the child: ioperm and iopl answer ENOSYS, as on a kernel built without them; every other
// call goes through. The program is never started without the filter.
void refuse_port_access_with_enosys()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioperm, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_iopl, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(77);
    }
}
#endif

// A kernel without ioperm: the message names the cause and does not send root to be root.
TEST(NoPort, AKernelWithoutIopermIsNamedAsTheCause)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "direct register access exists only on x86-64 here";
#else
    if (access("/dev/parport0", F_OK) == 0) {
        GTEST_SKIP() << "this machine has /dev/parport0: the default port would be opened";
    }
    const ProgramResult r =
        run_program({{}, {{"VIZEZORO_PORT", ""}}, "", {}, refuse_port_access_with_enosys});
    if (r.status == 77) {
        GTEST_SKIP() << "a seccomp filter cannot be installed here";
    }
    EXPECT_EQ(r.err, "vizezoro: /dev/parport0: no such device, and direct access to I/O ports "
                     "0x378-0x37B failed: Function not implemented. Load the ppdev driver "
                     "(\"modprobe ppdev\") with the programmer on a parallel port; for a dry run "
                     "without hardware, set VIZEZORO_PORT=sim.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
#endif
}

// A port message with a long path in it is written whole, its line end included.
TEST(NoPort, ALongMessageIsWrittenWhole)
{
    std::string path;
    while (path.size() < 1500) {
        path += "/no-such-folder";
    }
    const ProgramResult r = run_program({{}, {{"VIZEZORO_PORT", path}}, ""});
    EXPECT_TRUE(r.err.starts_with("vizezoro: " + path + ": no such device")) << r.err;
    EXPECT_TRUE(r.err.ends_with(".\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.status, 1);
}

} // namespace
