// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// The long banner shown when the path is asked for at the console.
void print_start_banner();

// The short banner at the head of every run.
void print_title();
