// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Database service: a PostgreSQL server reached through libpq, the server's own client
// library, for the series and the log that several stations share. A connection string
// (keyword=value pairs, a postgresql:// URI, a service name) goes to libpq as it is, so the
// password file, the service file and the PG* variables work as libpq documents them.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A statement's parameter, or NULL.
using DatabaseValue = std::optional<std::string>;

// The rows a statement returned, each a field per column, NULL as nullopt.
using DatabaseRows = std::vector<std::vector<DatabaseValue>>;

class DatabaseConnection {
public:
    DatabaseConnection() = default;
    // Closes the connection, in the process that made it only: a chip's process, forked
    // with the connection's socket, must not say goodbye to the server on its parent's behalf.
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Connects to the server that `conninfo` names. False, with libpq's reason in `error`
    // (the password and the key's passphrase, where given, taken out), when it cannot.
    bool connect(const std::string& conninfo, std::string& error);
    bool connected() const { return handle_ != nullptr; }
    // Runs one statement with its parameters; on its own it is a transaction of its own,
    // committed when this returns true. False with the server's or libpq's reason.
    bool run(const std::string& statement, const std::vector<DatabaseValue>& parameters,
             DatabaseRows& rows, std::string& error);
    // Runs statements without parameters, several separated by semicolons: one
    // transaction, unless they hold their own BEGIN and COMMIT.
    bool run_script(const std::string& statements, std::string& error);
    // Runs a query of one boolean, without parameters: its answer in `yes`.
    bool ask(const std::string& question, bool& yes, std::string& error);
    // Makes the table `name` with the statements `create` where it is missing. Looked for
    // first: a station's role may use a table without the right to create one in the schema.
    // Clients that find it missing at once take turns under an advisory lock on its name,
    // so that one creates it and the others find it made.
    bool make_table(const std::string& name, const std::string& create, std::string& error);
    // Makes the table as make_table does, then asks `rights`, a query of one boolean, whether
    // the role may use it as the station must: where it may not, false with `no_rights` in
    // `error`, so that a role short of a right is found out when it connects, not at the
    // first chip.
    bool make_table_with_rights(const std::string& name, const std::string& create,
                                const std::string& rights, const std::string& no_rights,
                                std::string& error);
    void close();

private:
    std::string failure_text(const char* message) const;

    void* handle_ = nullptr;           // the PGconn
    int owner_ = -1;                   // the process that made it
    std::vector<std::string> secrets_; // the password and its kin, kept out of messages
};

// Whether libpq takes `conninfo` as a connection string or URI; else `error` says why,
// without the pieces of the text (one of them may be a password).
bool conninfo_is_valid(const std::string& conninfo, std::string& error);

// `conninfo` as keyword=value pairs without the password (nor sslpassword), for the console,
// the log and a command to run again: libpq takes it as it stands and finds the password
// where it would find one that was never given (the password file, PGPASSWORD).
std::string conninfo_shown(const std::string& conninfo);

// Overwrites `argument`, a word of the process's own command line that holds `conninfo`, with
// conninfo_shown (cut to the word's length) where it holds a password: other users of the
// machine read a process's command line (ps, /proc/PID/cmdline), and the password has no place
// there once the program has taken it in. A word without one is left as it is.
void hide_password_in_argument(char* argument);

// The machine's host name, for the log's rows.
std::string host_name();
