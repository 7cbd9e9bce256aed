// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A series of serial numbers in a PostgreSQL database (--serial-db, --series), which
// stations on several PCs draw from at once. The table vizezoro_series holds a row for each
// series, its name and its next number; it is made where it is missing. A number is taken
// by one statement, UPDATE ... SET next = next + 1 ... RETURNING, which is a transaction of
// its own, committed on the server before the chip is erased: the row's lock makes stations
// take turns, and whatever happens afterwards (a failed chip, kill -9, the station's power
// or network gone) the number stays spent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "the series NAME in CONNINFO", the connection shown without its password.
std::string series_source();

// Before the summary: connects to the series' database, makes the table where it is
// missing, and begins the series at `first` where it does not exist, or moves it on to
// `first`. `next` is the series' next number. A failure is "" on success, else the
// sentence (without its full stop) saying what stopped it: the server and libpq's reason,
// a series that does not exist and no `first`, a `first` below the next number.
std::string open_series(const std::string& conninfo, const std::string& name,
                        std::optional<std::uint64_t> first, std::uint64_t& next);

// Between two chips, in the loop's process: the series' next number, or why it cannot be
// read.
std::string series_next(std::uint64_t& next);

// In a chip's process, before the erase, over a connection of its own: the series' next
// number when it is at most `largest`, spent once this returns "". Else `next` holds the
// next number where the series ran past `largest` ("" and taken false), or the failure says
// why no number could be taken.
std::string take_from_series(std::uint64_t largest, bool& taken, std::uint64_t& number);
