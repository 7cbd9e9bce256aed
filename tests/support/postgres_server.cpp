// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/postgres_server.h"

#include <arpa/inet.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The server's own user when the tests run as root.
constexpr uid_t SERVER_UID = 65534; // nobody
constexpr gid_t SERVER_GID = 65534;

std::string output_of(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    status = pclose(pipe);
    return out;
}

// The newest PostgreSQL's programs that Debian installs, or "".
std::string server_programs()
{
    std::string best;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string bin = entry.path().string() + "/bin";
        if (access((bin + "/pg_ctl").c_str(), X_OK) == 0 &&
            (best.empty() || std::stoi(entry.path().filename().string()) >
                                 std::stoi(std::filesystem::path(best).parent_path().filename()))) {
            best = bin;
        }
    }
    return best;
}

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

std::string first_line(const std::string& text)
{
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

std::string PostgresServer::as_server_user(const std::string& command) const
{
    return geteuid() == 0 ? "runuser -u nobody -- " + command : command;
}

PostgresServer::PostgresServer()
{
    bin = server_programs();
    if (bin.empty()) {
        why_not = "PostgreSQL's server is not installed (Debian: postgresql)";
        return;
    }
    char pattern[] = "/tmp/vizezoro-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        why_not = "no temporary folder for the cluster";
        return;
    }
    dir = pattern;
    if (geteuid() == 0 && chown(dir.c_str(), SERVER_UID, SERVER_GID) != 0) {
        why_not = "the cluster's folder cannot be given to nobody";
        return;
    }
    // The watcher: when this process ends, however it ends, its end of the pipe closes and
    // the watcher stops the server and removes the folder.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        why_not = "no pipe for the server's watcher";
        return;
    }
    const pid_t child = fork();
    if (child < 0) {
        why_not = "no process for the server's watcher";
        close(ends[0]);
        close(ends[1]);
        return;
    }
    if (child == 0) {
        close(ends[1]);
        setsid();
        char byte = 0;
        while (read(ends[0], &byte, 1) > 0) {
        }
        const std::string stop = as_server_user(bin + "/pg_ctl -D " + dir +
                                                "/data -m immediate -w stop >/dev/null 2>&1");
        [[maybe_unused]] const int stopped = std::system(stop.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        _exit(0);
    }
    close(ends[0]);
    watcher = ends[1];
    watcher_pid = child;

    int status = 0;
    const std::string made =
        output_of(as_server_user(bin + "/initdb -D " + dir +
                                 "/data -U admin --auth-local=trust --auth-host=scram-sha-256 -N"),
                  status);
    if (status != 0) {
        why_not = "initdb failed: " + first_line(made);
        return;
    }
    tcp_port = free_port();
    if (!start()) {
        return;
    }
    const std::string made_role =
        query(std::string("CREATE ROLE station LOGIN PASSWORD '") + password() + "'");
    const std::string made_database = query("CREATE DATABASE factory OWNER station");
    if (made_role.starts_with("ERROR") || made_database.starts_with("ERROR")) {
        why_not = "the test database cannot be made: " + made_role + made_database;
    }
}

bool PostgresServer::start()
{
    int status = 0;
    // fsync off: the tests kill clients, never the server's machine, and stay quick.
    const std::string started = output_of(
        as_server_user(bin + "/pg_ctl -D " + dir + "/data -l " + dir + "/server.log -w -o \"-k " +
                       dir + " -c listen_addresses=127.0.0.1 -p " + std::to_string(tcp_port) +
                       " -c fsync=off -c max_connections=200\" start"),
        status);
    if (status != 0) {
        why_not = "the server does not start: " + first_line(started);
        return false;
    }
    return true;
}

void PostgresServer::stop()
{
    int status = 0;
    output_of(as_server_user(bin + "/pg_ctl -D " + dir + "/data -m immediate -w stop"), status);
}

PostgresServer::~PostgresServer()
{
    if (!dir.empty() && !bin.empty()) {
        stop();
    }
    if (watcher >= 0) {
        close(watcher); // the watcher removes the folder
        int status = 0;
        waitpid(watcher_pid, &status, 0);
    } else if (!dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string PostgresServer::socket_conninfo() const
{
    return "user=station dbname=factory host=" + dir + " port=" + std::to_string(tcp_port);
}

std::string PostgresServer::uri_with_password() const
{
    return "postgresql://station:" + std::string(password()) +
           "@127.0.0.1:" + std::to_string(tcp_port) + "/factory";
}

std::string PostgresServer::query(const std::string& sql) const
{
    // psql as whoever runs the tests: the socket trusts every local user.
    const std::string database =
        sql.starts_with("CREATE DATABASE") || sql.starts_with("CREATE ROLE") ? "postgres"
                                                                             : "factory";
    std::string quoted = "'";
    for (const char c : sql) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    int status = 0;
    std::string out =
        output_of(bin + "/psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + dir + " -p " +
                      std::to_string(tcp_port) + " -U admin -d " + database + " -c " + quoted,
                  status);
    if (const std::size_t error = out.find("ERROR:"); error != std::string::npos) {
        return out.substr(error);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}
