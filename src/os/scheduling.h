// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Keeping the pauses on time when the machine is busy.
//
// A pause never harms the chip by running long, but every late wake-up adds to the run: with
// every core busy the sleeping part of a pause wakes a scheduler slice late, and under memory
// pressure a page fault can stall the run for longer still. Where the process may have them
// (root, CAP_SYS_NICE, or an rtprio limit of 10 or more), the run therefore goes at a modest
// real-time priority with its memory locked. The operator's key waits go at normal priority.
// Lacking the rights changes nothing but the timing: nothing here ever fails a run.
#pragma once

// Raises the process to real-time priority (SCHED_FIFO, priority 10) and locks its memory,
// each where it may, silently otherwise. Only where pauses take real time: on a virtual
// clock (the simulated programmer's default) there is nothing to keep on time.
void hold_real_time_priority();

// Whether the process holds the real-time priority (outside the key waits).
bool real_time_priority_held();

// Normal scheduling for as long as the object lives, around a wait for the operator: the
// process then competes fairly with the terminal and everything else the operator runs, and
// goes back to its real-time priority afterwards.
class NormalPriorityWhileWaiting {
public:
    NormalPriorityWhileWaiting();
    ~NormalPriorityWhileWaiting();
    NormalPriorityWhileWaiting(const NormalPriorityWhileWaiting&) = delete;
    NormalPriorityWhileWaiting& operator=(const NormalPriorityWhileWaiting&) = delete;

private:
    bool lowered_;
};
