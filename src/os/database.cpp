// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/database.h"

#include <algorithm>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

namespace {

PGconn* as_connection(void* handle) { return static_cast<PGconn*>(handle); }

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

std::string conninfo_value(const std::string& value);

// libpq takes a word without '=' that is no URI for the database's name alone, as psql
// does: the same, written out.
std::string written_out(const std::string& conninfo)
{
    const bool uri = conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://");
    return uri || conninfo.find('=') != std::string::npos || conninfo.empty()
               ? conninfo
               : "dbname=" + conninfo_value(conninfo);
}

Options parsed(const std::string& conninfo, std::string* error)
{
    char* message = nullptr;
    Options options(PQconninfoParse(written_out(conninfo).c_str(), &message));
    if (!options && error != nullptr) {
        *error = message != nullptr ? message : "libpq is out of memory";
    }
    PQfreemem(message);
    return options;
}

// libpq marks the options whose values are secrets, the password and the client key's
// passphrase (sslpassword), with '*': shown nowhere.
bool is_secret(const PQconninfoOption& option)
{
    return std::strchr(option.dispchar, '*') != nullptr ||
           std::strcmp(option.keyword, "password") == 0;
}

// Each line of `text` with its blanks made one space, trimmed.
std::string squeezed(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == '\t' || c == '\r' || c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

// libpq's message on one line: its first line, and the lines after it (a hint, the
// server's DETAIL) in parentheses.
std::string one_line(const std::string& message)
{
    std::string text;
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos) {
            end = message.size();
        }
        const std::string line = squeezed(message.substr(start, end - start));
        if (!line.empty()) {
            text += text.empty() ? line : " (" + line + ")";
        }
        start = end + 1;
    }
    return text;
}

// A value as libpq's keyword=value form takes it: in single quotes, with \ before ' and \,
// where it is empty or holds a space or either of those.
std::string conninfo_value(const std::string& value)
{
    if (!value.empty() && value.find_first_of(" \t\n\r'\\") == std::string::npos) {
        return value;
    }
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

DatabaseConnection::~DatabaseConnection()
{
    if (handle_ != nullptr && owner_ == getpid()) {
        PQfinish(as_connection(handle_));
    }
}

void DatabaseConnection::close()
{
    if (handle_ != nullptr && owner_ == getpid()) {
        PQfinish(as_connection(handle_));
    }
    handle_ = nullptr;
}

std::string DatabaseConnection::failure_text(const char* message) const
{
    std::string text = one_line(message != nullptr ? message : "");
    for (const std::string& secret : secrets_) {
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at)) {
            text.replace(at, secret.size(), "***");
        }
    }
    // Without its full stop: the message goes on after it.
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text.empty() ? "libpq gives no reason" : text;
}

bool DatabaseConnection::connect(const std::string& conninfo, std::string& error)
{
    close();
    secrets_.clear();
    if (const Options options = parsed(conninfo, nullptr)) {
        for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
            if (is_secret(*o) && o->val != nullptr && *o->val != '\0') {
                secrets_.emplace_back(o->val);
            }
        }
    }
    // A server that does not answer, or a network that goes away while a statement waits,
    // is found out within seconds, not after the system's own TCP time-outs of minutes: a
    // station must not hang with a chip in the socket. The operator's conninfo, expanded
    // after these, sets its own where it names them.
    const char* const keywords[] = {
        "connect_timeout",  "tcp_user_timeout", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname",          nullptr};
    const char* const values[] = {"10",       "10000",          "5",    "2", "3",
                                  "vizezoro", conninfo.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection == nullptr) {
        error = "libpq is out of memory";
        return false;
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        error = failure_text(PQerrorMessage(connection));
        PQfinish(connection);
        return false;
    }
    // The server's notices (a table that another station made a moment before) are no
    // concern of the operator's console.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    handle_ = connection;
    owner_ = getpid();
    return true;
}

bool DatabaseConnection::run(const std::string& statement,
                             const std::vector<DatabaseValue>& parameters, DatabaseRows& rows,
                             std::string& error)
{
    rows.clear();
    if (handle_ == nullptr) {
        error = "not connected";
        return false;
    }
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const DatabaseValue& value : parameters) {
        values.push_back(value ? value->c_str() : nullptr);
    }
    PGresult* result = PQexecParams(as_connection(handle_), statement.c_str(), int(values.size()),
                                    nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        error = failure_text(result != nullptr ? PQresultErrorMessage(result)
                                               : PQerrorMessage(as_connection(handle_)));
        if (error == "libpq gives no reason") {
            error = failure_text(PQerrorMessage(as_connection(handle_)));
        }
        PQclear(result);
        return false;
    }
    for (int r = 0; r < PQntuples(result); ++r) {
        std::vector<DatabaseValue>& row = rows.emplace_back();
        for (int c = 0; c < PQnfields(result); ++c) {
            if (PQgetisnull(result, r, c) != 0) {
                row.emplace_back();
            } else {
                row.emplace_back(PQgetvalue(result, r, c));
            }
        }
    }
    PQclear(result);
    return true;
}

bool DatabaseConnection::run_script(const std::string& statements, std::string& error)
{
    if (handle_ == nullptr) {
        error = "not connected";
        return false;
    }
    bool ok = true;
    PGresult* result = PQexec(as_connection(handle_), statements.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
        error = failure_text(PQerrorMessage(as_connection(handle_)));
        ok = false;
    }
    PQclear(result);
    return ok;
}

bool DatabaseConnection::ask(const std::string& question, bool& yes, std::string& error)
{
    DatabaseRows rows;
    if (!run(question, {}, rows, error)) {
        return false;
    }
    yes = !rows.empty() && !rows[0].empty() && rows[0][0] == DatabaseValue("t");
    return true;
}

bool DatabaseConnection::make_table(const std::string& name, const std::string& create,
                                    std::string& error)
{
    bool there = false;
    if (!ask("SELECT to_regclass('" + name + "') IS NOT NULL", there, error)) {
        return false;
    }
    return there ||
           run_script("SELECT pg_advisory_xact_lock(hashtext('" + name + "')); " + create, error);
}

bool DatabaseConnection::make_table_with_rights(const std::string& name, const std::string& create,
                                                const std::string& rights,
                                                const std::string& no_rights, std::string& error)
{
    bool allowed = false;
    if (!make_table(name, create, error) || !ask(rights, allowed, error)) {
        return false;
    }
    if (!allowed) {
        error = no_rights;
    }
    return allowed;
}

bool conninfo_is_valid(const std::string& conninfo, std::string& error)
{
    std::string message;
    if (parsed(conninfo, &message)) {
        return true;
    }
    // libpq quotes the piece it stumbled on, which may be the password: the quoted pieces
    // are left out.
    error.clear();
    bool quoted = false;
    for (const char c : one_line(message)) {
        if (c == '"') {
            error += quoted ? "\"" : "\"...";
            quoted = !quoted;
        } else if (!quoted) {
            error += c;
        }
    }
    return false;
}

std::string conninfo_shown(const std::string& conninfo)
{
    const Options options = parsed(conninfo, nullptr);
    if (!options) {
        return "(a connection string libpq does not take)";
    }
    std::string text;
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val == nullptr || is_secret(*o)) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += o->keyword;
        text += '=';
        text += conninfo_value(o->val);
    }
    return text.empty() ? "''" : text;
}

void hide_password_in_argument(char* argument)
{
    const Options options = parsed(argument, nullptr);
    if (!options) {
        return;
    }
    bool secret = false;
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        secret = secret || (is_secret(*o) && o->val != nullptr && *o->val != '\0');
    }
    if (!secret) {
        return;
    }
    const std::string shown = conninfo_shown(argument);
    const std::size_t length = std::strlen(argument);
    const std::size_t kept = std::min(length, shown.size());
    std::fill(argument, argument + length, '\0');
    shown.copy(argument, kept);
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}
