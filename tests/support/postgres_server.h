// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A real PostgreSQL server for one test: a cluster made in a temporary folder, listening on a
// unix socket there and on 127.0.0.1 at a free port, run as an unprivileged user when the
// tests run as root (the server refuses to run as root). It is stopped and its folder
// removed when the object goes, and by a watcher process when the test's process ends any
// other way (a crash, a kill), so that no server outlives its test.
#pragma once

#include <string>

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; else the one line that says why it cannot (PostgreSQL not
    // installed, the cluster not made), for GTEST_SKIP.
    const std::string& unavailable() const { return why_not; }

    // The database "factory", owned by the role "station" whose password is password().
    // Over the unix socket, without a password (the socket trusts its local users), its
    // keywords in the order that the program shows a connection in.
    std::string socket_conninfo() const;
    // Over TCP, as a URI with the password in it: the form an operator must not see repeated.
    std::string uri_with_password() const;
    static const char* password() { return "Kx7-never-shown"; }
    int port() const { return tcp_port; }

    // Runs `sql` as the cluster's superuser in "factory"; what it printed (psql's unaligned
    // rows, one a line, fields split by '|'), or the error's text after "ERROR: ".
    std::string query(const std::string& sql) const;

    // Stops the server at once (as a crash or a pulled cable would leave a client), and
    // starts it again on the same port.
    void stop();
    bool start();

private:
    std::string as_server_user(const std::string& command) const;

    std::string dir;
    std::string bin;
    int tcp_port = 0;
    int watcher = -1; // the pipe's end: the watcher stops the server once it closes
    int watcher_pid = -1;
    std::string why_not;
};
