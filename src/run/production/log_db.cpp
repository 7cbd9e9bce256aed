// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/production/log_db.h"

#include "link/power.h"
#include "os/console.h"
#include "os/database.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/shared_files.h"
#include "os/state_file.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string log_conninfo;
std::string station; // the host name, in each row
DatabaseConnection connection;

// The rows a lost database did not take, kept until a run sends them on.
const char* const KEPT_ROWS = "vizezoro/log-db-kept.jsonl";
// A line of the kept file is one row: no longer than this.
constexpr std::size_t LONGEST_ROW = 64 * 1024;

// The table's form, as the manual gives it: the log's JSON fields as columns, its times as
// timestamps, and the host name of the station that programmed the chip.
const char* const LOG_TABLE =
    "CREATE TABLE IF NOT EXISTS vizezoro_log ("
    " id bigserial PRIMARY KEY,"
    " time timestamptz NOT NULL,"
    " host text NOT NULL,"
    " port text NOT NULL,"
    " chip text,"
    " device_id text,"
    " revision integer,"
    " osccal text,"
    " bandgap integer,"
    " serial bigint,"
    " file text NOT NULL,"
    " file_sha256 text NOT NULL,"
    " crc32 text,"
    " checksum text,"
    " result text NOT NULL,"
    " message text,"
    " seconds double precision NOT NULL);"
    "CREATE INDEX IF NOT EXISTS vizezoro_log_serial ON vizezoro_log (serial);"
    "CREATE INDEX IF NOT EXISTS vizezoro_log_time ON vizezoro_log (time)";

// The log's columns, in the order of its JSON line.
const char* const COLUMNS = "time, host, port, chip, device_id, revision, osccal, bandgap, serial,"
                            " file, file_sha256, crc32, checksum, result, message, seconds";

// A row from its JSON line ($1): the kept file's lines and the live rows go in alike.
std::string insert_row()
{
    return std::string("INSERT INTO vizezoro_log (") + COLUMNS + ") SELECT " + COLUMNS +
           " FROM json_populate_record(NULL::vizezoro_log, $1::json)";
}

// A kept row, unless the database has it: the server may have committed a row whose answer
// the lost connection never brought, and a run may end between sending the kept rows and
// removing their file. A station, its port, the second and the run's milliseconds tell one
// chip run from every other.
std::string insert_kept_row()
{
    return insert_row() +
           " r WHERE NOT EXISTS (SELECT 1 FROM vizezoro_log l WHERE l.host = r.host AND l.port = "
           "r.port AND l.time = r.time AND l.seconds = r.seconds AND l.result = r.result AND "
           "l.serial IS NOT DISTINCT FROM r.serial)";
}

// The entry's JSON line with the station's host name first.
std::string row_line(const LogEntry& entry)
{
    return "{\"host\":" + json_string(station) + "," + log_line(entry).substr(1);
}

[[noreturn]] void refuse(const std::string& why)
{
    console_print("The log database %s cannot be used: %s. No chip has been touched.\r\n",
                  printable(log_database_shown()).c_str(), printable(why).c_str());
    programmer_off();
    leave_process(1);
}

// The table where it is missing, and the station's right to add rows: a role that may
// not is found out now, not at the first chip's row.
bool make_table(std::string& error)
{
    return connection.make_table_with_rights(
        "vizezoro_log", LOG_TABLE,
        "SELECT has_table_privilege('vizezoro_log', 'INSERT') AND "
        "has_sequence_privilege(pg_get_serial_sequence('vizezoro_log', 'id'), 'USAGE')",
        "the role may not insert into vizezoro_log (INSERT on it, USAGE on its sequence)", error);
}

// The kept file's lock, beside it: runs of one user on one PC (a board each) take turns at
// keeping a row and at sending the file on, so that no row is kept after the file was read
// and before it was removed.
bool lock_kept_rows(FileLock& lock)
{
    const std::string path = state_file_path(KEPT_ROWS);
    std::string error;
    return !path.empty() && lock.take(path + ".lock", error);
}

// Sends the kept rows on in one transaction, then removes their file.
void send_kept_rows()
{
    std::vector<std::string> lines;
    if (read_state_lines_from_end(KEPT_ROWS, LONGEST_ROW, [&](const std::string& line) {
            lines.push_back(line);
            return true;
        }).absent) {
        return;
    }
    FileLock lock;
    if (!lock_kept_rows(lock)) {
        refuse("the rows kept in " + state_file_path(KEPT_ROWS) + " cannot be locked");
    }
    lines.clear();
    const StateFileRead read =
        read_state_lines_from_end(KEPT_ROWS, LONGEST_ROW, [&](const std::string& line) {
            lines.push_back(line);
            return true;
        });
    if (read.absent) {
        return; // another run sent them meanwhile
    }
    if (!read.failure.empty()) {
        refuse("the rows kept in " + state_file_path(KEPT_ROWS) +
               " cannot be read: " + read.failure);
    }
    std::reverse(lines.begin(), lines.end());
    std::string error;
    DatabaseRows rows;
    bool sent = connection.run_script("BEGIN", error);
    for (std::size_t i = 0; sent && i < lines.size(); ++i) {
        sent = connection.run(insert_kept_row(), {lines[i]}, rows, error);
    }
    sent = sent && connection.run_script("COMMIT", error);
    if (!sent) {
        std::string ignored;
        connection.run_script("ROLLBACK", ignored);
        refuse("the rows kept in " + state_file_path(KEPT_ROWS) + " cannot be sent on: " + error);
    }
    if (const std::string why = remove_state_file(KEPT_ROWS); !why.empty()) {
        // Sent already: left, they would go in twice with the next run.
        refuse("the rows kept in " + state_file_path(KEPT_ROWS) +
               " were sent on, but the file cannot be removed: " + why);
    }
    console_print("%zu log rows kept in %s while the database was away are sent on.\r\n",
                  lines.size(), printable(state_file_path(KEPT_ROWS)).c_str());
}

} // namespace

std::string log_database_shown() { return conninfo_shown(log_conninfo); }

void open_log_database(const std::string& conninfo)
{
    log_conninfo = conninfo;
    station = host_name();
    std::string error;
    if (!connection.connect(conninfo, error) || !make_table(error)) {
        refuse(error);
    }
    send_kept_rows();
}

bool write_log_row(const LogEntry& entry, const std::optional<std::string>& log)
{
    const std::string line = row_line(entry);
    std::string error;
    DatabaseRows rows;
    if (connection.run(insert_row(), {line}, rows, error)) {
        return true;
    }
    std::string kept;
    if (log) {
        kept = "it is in " + printable(*log);
    } else {
        FileLock lock;
        lock_kept_rows(lock); // without a folder yet there is no file for another to send
        const std::string why = append_state_line(KEPT_ROWS, line);
        kept = why.empty() ? "it is kept in " + printable(state_file_path(KEPT_ROWS)) +
                                 ", which the next run with --log-db sends on"
                           : "it cannot be kept either: " + printable(why) + "; the row is " +
                                 printable(line);
    }
    console_print("The log database %s does not take the chip's row: %s; %s. No further chip is "
                  "programmed.\r\n",
                  printable(log_database_shown()).c_str(), printable(error).c_str(), kept.c_str());
    return false;
}
