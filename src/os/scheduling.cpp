// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/scheduling.h"

#include "os/clock.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Why a busy-waiting program may run at SCHED_FIFO without starving the machine, on a single
// core too, and without the kernel's real-time throttling (which may be switched off):
// - Every pause longer than 200 us sleeps on the monotonic clock until its last 200 us and
//   spins only those (os/clock.cpp), so each write, erase and power pause hands the
//   processor to everything else for all but a few per cent of its length.
// - Between two such sleeps the process spins through stretches of short pauses: the bits
//   of a word's frames with their 1 us settling pauses, and on the fast timing the 5 us frame
//   pauses. Left alone, a pass through program memory on the fast timing (--read, --verify,
//   --blank-check, the walk to 0x3FF) spins 110 to 140 ms; on the standard timing every frame
//   ends with a 2 ms pause that sleeps 1.8 ms of it. At real-time priority the clock
//   therefore sleeps at least once every 10 ms of pauses (LONGEST_SPIN_NS), so another
//   process on the same core waits at most that long.
// - The waits for the operator's keys, which can last any time, are blocking reads at
//   normal priority.
// - A priority of 10 lies low in the real-time range: the kernel's own real-time threads
//   (interrupt threads at 50, watchdogs at 99) still preempt the program.

namespace {

constexpr int PRIORITY = 10;
constexpr std::uint64_t LONGEST_SPIN_NS = 10000000;

bool held = false;

bool set_policy(int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // A child process (there is none today) starts at normal priority whatever this one holds.
    return sched_setscheduler(0, policy | SCHED_RESET_ON_FORK, &param) == 0;
}

// With MCL_FUTURE every later allocation is locked as well, and counts against the lock
// limit: where a limit applies, an allocation past it would fail. Future pages are locked
// only where no limit applies; otherwise the pages mapped now are, which either succeeds
// whole or locks nothing.
bool may_lock_without_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective & CAP_TO_MASK(CAP_IPC_LOCK)) != 0;
}

} // namespace

void hold_real_time_priority()
{
    if (held || &current_clock() != &real_clock()) {
        return;
    }
    held = set_policy(SCHED_FIFO, PRIORITY);
    if (held) {
        limit_spinning(LONGEST_SPIN_NS);
    }
    mlockall(may_lock_without_limit() ? MCL_CURRENT | MCL_FUTURE : MCL_CURRENT);
}

bool real_time_priority_held() { return held; }

NormalPriorityWhileWaiting::NormalPriorityWhileWaiting() : lowered_(held)
{
    if (lowered_) {
        set_policy(SCHED_OTHER, 0);
    }
}

NormalPriorityWhileWaiting::~NormalPriorityWhileWaiting()
{
    // Going back needs the same right as the first raise; should it have gone in between
    // (an rtprio limit lowered from outside), the run goes on at normal priority.
    if (lowered_) {
        held = set_policy(SCHED_FIFO, PRIORITY);
    }
}
