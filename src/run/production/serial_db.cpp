// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/production/serial_db.h"

#include "os/database.h"
#include "os/printable.h"

#include <charconv>
#include <string>
#include <system_error>

namespace {

std::string series_conninfo;
std::string series_name;
DatabaseConnection loop_connection; // the loop's own; each chip's process makes its own

// The table's form, as the manual gives it. The name is the key; next never goes back.
const char* const SERIES_TABLE = "CREATE TABLE IF NOT EXISTS vizezoro_series ("
                                 " name text PRIMARY KEY,"
                                 " next bigint NOT NULL CHECK (next >= 0),"
                                 " begun timestamptz NOT NULL DEFAULT now())";

std::string server_failure(const std::string& error)
{
    return "The series database " + printable(conninfo_shown(series_conninfo)) +
           " cannot be used: " + printable(error);
}

std::string to_text(std::uint64_t n) { return std::to_string(n); }

bool to_number(const std::optional<std::string>& field, std::uint64_t& n)
{
    if (!field) {
        return false;
    }
    const std::from_chars_result got =
        std::from_chars(field->data(), field->data() + field->size(), n);
    return got.ec == std::errc{} && got.ptr == field->data() + field->size();
}

// The next number of the series, or false (`error` empty) where the series has no row.
bool read_next(DatabaseConnection& connection, std::uint64_t& next, std::string& error)
{
    DatabaseRows rows;
    error.clear();
    if (!connection.run("SELECT next FROM vizezoro_series WHERE name = $1", {series_name}, rows,
                        error)) {
        return false;
    }
    if (rows.empty()) {
        return false;
    }
    if (!to_number(rows[0][0], next)) {
        error = "the series' next number is no number";
        return false;
    }
    return true;
}

// The table where it is missing, and the station's right to take numbers from it: a role
// that may read the series but not take a number is found out before the chip.
bool make_table(std::string& error)
{
    return loop_connection.make_table_with_rights(
        "vizezoro_series", SERIES_TABLE,
        "SELECT has_table_privilege('vizezoro_series', 'SELECT') AND "
        "has_table_privilege('vizezoro_series', 'UPDATE')",
        "the role may not take numbers from vizezoro_series (SELECT and UPDATE on it)", error);
}

std::string unknown_series()
{
    return "The series " + printable(series_name) + " is not in the database " +
           printable(conninfo_shown(series_conninfo)) + ": give --serial FIRST to begin it";
}

} // namespace

std::string series_source()
{
    return "the series " + printable(series_name) + " in " +
           printable(conninfo_shown(series_conninfo));
}

std::string open_series(const std::string& conninfo, const std::string& name,
                        std::optional<std::uint64_t> first, std::uint64_t& next)
{
    series_conninfo = conninfo;
    series_name = name;
    std::string error;
    if (!loop_connection.connect(conninfo, error) || !make_table(error)) {
        return server_failure(error);
    }
    if (!read_next(loop_connection, next, error)) {
        if (!error.empty()) {
            return server_failure(error);
        }
        if (!first) {
            return unknown_series();
        }
        // Another station may begin the same series at the same moment: one row is made,
        // and both go on from what it holds.
        DatabaseRows rows;
        if (!loop_connection.run("INSERT INTO vizezoro_series (name, next) VALUES ($1, $2) "
                                 "ON CONFLICT (name) DO NOTHING",
                                 {series_name, to_text(*first)}, rows, error) ||
            !read_next(loop_connection, next, error)) {
            return server_failure(error.empty() ? "the series' row cannot be made" : error);
        }
    }
    if (first && *first < next) {
        return "--serial " + to_text(*first) + " is below the next number of " + series_source() +
               ", " + to_text(next) + ": numbers from there on would go on two chips";
    }
    if (first && *first > next) {
        // Moved on only where no station has taken it past --serial meanwhile.
        DatabaseRows rows;
        if (!loop_connection.run("UPDATE vizezoro_series SET next = $2 WHERE name = $1 AND "
                                 "next <= $2 RETURNING next",
                                 {series_name, to_text(*first)}, rows, error)) {
            return server_failure(error);
        }
        if (rows.empty()) {
            return open_series(conninfo, name, first, next);
        }
        next = *first;
    }
    return "";
}

std::string series_next(std::uint64_t& next)
{
    std::string error;
    if (read_next(loop_connection, next, error)) {
        return "";
    }
    return error.empty() ? unknown_series() : server_failure(error);
}

std::string take_from_series(std::uint64_t largest, bool& taken, std::uint64_t& number)
{
    taken = false;
    DatabaseConnection connection;
    std::string error;
    if (!connection.connect(series_conninfo, error)) {
        return server_failure(error);
    }
    DatabaseRows rows;
    if (!connection.run("UPDATE vizezoro_series SET next = next + 1 "
                        "WHERE name = $1 AND next <= $2 RETURNING next - 1",
                        {series_name, to_text(largest)}, rows, error)) {
        return server_failure(error);
    }
    if (!rows.empty()) {
        if (!to_number(rows[0][0], number)) {
            return server_failure("the series' next number is no number");
        }
        taken = true;
        return "";
    }
    // None taken: the series ran past its last number, or its row is gone.
    if (!read_next(connection, number, error)) {
        return error.empty() ? unknown_series() : server_failure(error);
    }
    return "";
}
