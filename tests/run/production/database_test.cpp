// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Stations sharing a series and a log through a real PostgreSQL server: the real binary on
// the simulated programmer, chips swapped through each board's socket file, the server
// started for each test and stopped, lost and back as a factory's would be.
#include "support/chip_memory.h"
#include "support/postgres_server.h"
#include "support/production_bench.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string PROGRAM =
    hex_words(0, {0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD}) + hex_words(0x2007, {0x3FE4}) + HEX_END;

// The CRC-32 that --info reads from the chip in the memory file.
std::string crc_of_chip(const std::string& memory)
{
    const ProgramResult info =
        run_program({{"-y", "--info"}, {{"VIZEZORO_SIM_MEMORY", memory}}, ""});
    std::smatch found;
    return std::regex_search(info.out, found, std::regex("Chip CRC-32: ([0-9A-F]{8})"))
               ? found[1].str()
               : "";
}

std::string this_host()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

class Database : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.unavailable().empty()) {
            GTEST_SKIP() << "No PostgreSQL server for this test: " << server.unavailable();
        }
    }

    // What a row of the log says of the chip numbered `serial`: its fields as psql gives them.
    std::string row_of(unsigned serial) const
    {
        return server.query("SELECT host, port, chip, osccal, bandgap, crc32, result FROM "
                            "vizezoro_log WHERE serial = " +
                            std::to_string(serial));
    }

    std::map<std::string, std::string> env(const std::string& socket) const
    {
        return board_env(dir, socket);
    }

    // One board as an operator runs it: `chips` chips inserted and removed in turn.
    ProgramResult run_board(const std::vector<std::string>& options, const std::string& name,
                            int chips)
    {
        const std::string socket = dir.file(name + ".socket");
        put_in_socket(socket, "none");
        std::vector<std::string> args = {"-y",          "-f",      "--repeat",
                                         "--on-insert", "--count", std::to_string(chips)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(program);
        RunningProgram board({args, env(socket), ""});
        insert_chips_in_turn(
            board, dir, socket, chips,
            [&name](int k) { return format("%s-%d.hex", name.c_str(), k); },
            [](int k) { return own_chip(unsigned(0x40 + k), unsigned(k % 3)); });
        return board.finish();
    }

    PostgresServer server;
    TempDir dir;
    std::string program = dir.write("program.hex", PROGRAM);
};

// The main path over TCP with a password in the URI: each chip's number comes from the
// series, committed there, and each chip's row holds what the chip holds; the password is
// nowhere in what the station shows or keeps.
TEST_F(Database, EachChipTakesTheSeriesNumberAndLeavesItsRow)
{
    const std::string uri = server.uri_with_password();
    const std::string log = dir.file("log.jsonl");
    const ProgramResult r =
        run_board({"--serial-at", "ids", "--serial-db", uri, "--series", "board-a", "--serial",
                   "0x0100", "--log", log, "--log-db", uri},
                  "a", 3);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    const std::string shown =
        "user=station dbname=factory host=127.0.0.1 port=" + std::to_string(server.port());
    EXPECT_NE(r.out.find("Serial number: 256 (0x0100) next, from the series board-a in " + shown +
                         ", into the four user IDs"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("Serial number 258 (0x0102), from the series board-a in " + shown + ".\r\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Chips: 3 passed, 0 failed, 3 in all. Logged in " + log +
                         ". Logged in the database " + shown + ".\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(server.query("SELECT next FROM vizezoro_series WHERE name = 'board-a'"), "259");
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::string memory = dir.file(format("a-%d.hex", k));
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(serial_in_ids(chip), unsigned(0xFF + k));
        EXPECT_EQ(row_of(unsigned(0xFF + k)),
                  format("%s|sim|PIC12F629|%04X|%d|%s|passed", this_host().c_str(), 0x3440 + k,
                         k % 3, crc_of_chip(memory).c_str()));
    }
    // The row is the log's line: the same fields, the same values, the file's checksum too.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(r.out, summary, std::regex(" Checksum: ([0-9A-F]{4})\r\n")));
    const std::string checksum = summary[1].str();
    EXPECT_EQ(server.query("SELECT count(*) FROM vizezoro_log WHERE file = '" + program +
                           "' AND seconds > 0 AND message IS NULL AND time > now() - "
                           "interval '1 hour' AND file_sha256 ~ '^[0-9a-f]{64}$' AND checksum = '" +
                           checksum + "'"),
              "3");
    for (const std::string& kept :
         {r.out, r.err, read_file(log), server.query("SELECT * FROM vizezoro_log")}) {
        EXPECT_EQ(kept.find(PostgresServer::password()), std::string::npos) << kept;
    }
}

// A series of the database runs to its last number, --serial-last, and that number goes on a
// chip: the loop ends after it, with nothing taken past it.
TEST_F(Database, TheSeriesRunsToItsLastNumber)
{
    const std::string uri = server.uri_with_password();
    const ProgramResult r = run_board({"--serial-at", "ids", "--serial-db", uri, "--series",
                                       "short", "--serial", "41", "--serial-last", "42"},
                                      "s", 3);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip 2: passed, serial 42 (0x002A)\r\nRemove the chip.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The loop ends: no serial number is left in the series short in "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(": the next, 43, is past the last, 42.\r\nChips: 2 passed, 0 failed, 2 "
                         "in all."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("s-2.hex"))), 42u);
    EXPECT_EQ(server.query("SELECT next FROM vizezoro_series WHERE name = 'short'"), "43");
}

// A chip that fails is given a command to finish it that takes the next number of the same
// series and logs in the same places: the connections as the console shows them, never with
// the password, which the password file or PGPASSWORD gives to the command run again.
TEST_F(Database, TheCommandAfterAFailureCarriesTheSeriesWithoutThePassword)
{
    const std::string uri = server.uri_with_password();
    const std::string socket = dir.file("f.socket");
    dir.write("f.hex", own_chip(0x41, 1));
    put_in_socket(socket, "12F629 f.hex");
    std::map<std::string, std::string> environment = env(socket);
    environment["VIZEZORO_SIM_FAULT"] = "program@0x001";
    const ProgramResult r =
        run_program({{"-y", "-f", "--serial-at", "ids", "--serial-db", uri, "--series", "failing",
                      "--serial", "7", "--log-db", uri, program},
                     environment,
                     ""});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string shown =
        "user=station dbname=factory host=127.0.0.1 port=" + std::to_string(server.port());
    EXPECT_NE(r.out.find("--serial-at ids --serial-db '" + shown + "' --series failing --log-db '" +
                         shown + "'"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(PostgresServer::password()), std::string::npos) << r.out;
    EXPECT_EQ(server.query("SELECT next FROM vizezoro_series WHERE name = 'failing'"), "8");
}

// Other users of the machine read a station's command line (ps): once taken in, a password
// given there is gone from it, the connection shown in its place.
TEST_F(Database, APasswordLeavesTheProcessList)
{
    const std::string uri = server.uri_with_password();
    const std::string socket = dir.file("ps.socket");
    put_in_socket(socket, "none");
    RunningProgram board(
        {{"-y", "-f", "--repeat", "--on-insert", "--serial-at", "ids", "--serial-db", uri,
          "--series", "listed", "--serial", "1", "--log-db=" + uri, program},
         env(socket),
         ""});
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    const std::string listed = read_file("/proc/" + std::to_string(board.pid()) + "/cmdline");
    board.signal(SIGINT);
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listed.find(PostgresServer::password()), std::string::npos) << listed;
    EXPECT_NE(listed.find(std::string("--serial-db\0user=station", 24)), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("--log-db=user=station"), std::string::npos) << listed;
}

// Nothing is touched where the database cannot serve the run: the server named with libpq's
// reason, the password never shown, the chip's memory as it was.
TEST_F(Database, ADatabaseThatCannotServeIsRefusedBeforeTheChip)
{
    server.query("CREATE TABLE vizezoro_series (name text PRIMARY KEY, next bigint NOT NULL, "
                 "begun timestamptz NOT NULL DEFAULT now()); ALTER TABLE vizezoro_series OWNER "
                 "TO station; INSERT INTO vizezoro_series VALUES ('known', 500)");
    const std::string wrong_password =
        "postgresql://station:Wrong-secret-9@127.0.0.1:" + std::to_string(server.port()) +
        "/factory";
    const std::string nowhere = "host=127.0.0.1 port=1 dbname=factory user=station";
    const std::string ok = server.socket_conninfo();
    // A role that may read the series and nothing more.
    server.query("CREATE ROLE clerk LOGIN");
    server.query("GRANT SELECT ON vizezoro_series TO clerk");
    const std::string clerk = std::regex_replace(ok, std::regex("user=station"), "user=clerk");
    const struct {
        std::vector<std::string> options;
        std::string expected; // a regular expression for the refusal's line
    } cases[] = {
        {{"--serial-db", nowhere, "--series", "known"},
         "The series database user=station dbname=factory host=127.0.0.1 port=1 cannot be used: "
         "connection to server at \"127.0.0.1\", port 1 failed: Connection refused .*\\. The "
         "chip has not been touched\\."},
        {{"--serial-db", nowhere + " sslpassword=Wrong-secret-9", "--series", "known"},
         "The series database user=station dbname=factory host=127.0.0.1 port=1 cannot be used: "
         "connection to server .* failed: Connection refused .*\\. The chip has not been "
         "touched\\."},
        {{"--serial-db", wrong_password, "--series", "known"},
         "The series database user=station dbname=factory host=127.0.0.1 port=[0-9]+ cannot be "
         "used: .*password authentication failed for user \"station\"\\. The chip has not been "
         "touched\\."},
        {{"--serial-db", "factory", "--series", "known"},
         "The series database dbname=factory cannot be used: connection to server on socket "
         ".*\\. The chip has not been touched\\."},
        {{"--serial-db", clerk, "--series", "known"},
         "The series database user=clerk .* cannot be used: the role may not take numbers from "
         "vizezoro_series \\(SELECT and UPDATE on it\\)\\. The chip has not been touched\\."},
        {{"--serial-db", ok, "--series", "unknown"},
         "The series unknown is not in the database user=station dbname=factory host=\\S+ "
         "port=[0-9]+: give "
         "--serial FIRST to begin it\\. The chip has not been touched\\."},
        {{"--serial-db", ok, "--series", "known", "--serial", "499"},
         "--serial 499 is below the next number of the series known in user=station "
         "dbname=factory host=\\S+ port=[0-9]+, 500: numbers "
         "from there on would go on two chips\\. The chip has not been touched\\."},
        {{"--serial-db", ok, "--series", "known", "--serial-last", "499"},
         "No serial number is left in the series known in user=station dbname=factory "
         "host=\\S+ port=[0-9]+: the next, 500, is past the "
         "last, 499\\. The chip has not been touched\\."},
        {{"--serial-db", ok, "--series", "known", "--log-db", nowhere},
         "The log database user=station dbname=factory host=127.0.0.1 port=1 cannot be used: "
         "connection to server .* failed: Connection refused .*\\. No chip has been touched\\."},
    };
    const std::string memory = dir.write("chip.hex", own_chip(0x45, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[1] + " " + c.options[3]);
        std::vector<std::string> args = {"-y", "--serial-at", "ids"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(program);
        const ProgramResult r = run_program({args, {{"VIZEZORO_SIM_MEMORY", memory}}, ""});
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        std::string last = lines.back();
        last.erase(last.find_last_not_of('\r') + 1);
        EXPECT_TRUE(std::regex_match(last, std::regex(c.expected))) << last;
        EXPECT_EQ(r.out.find("Wrong-secret-9"), std::string::npos);
        EXPECT_EQ(read_file(memory), own_chip(0x45, 2)) << "the chip was touched";
    }
    EXPECT_EQ(server.query("SELECT next FROM vizezoro_series"), "500");
}

// The server goes while a chip is programmed, its number taken: the chip finishes, its row
// is kept in the state folder and named, the loop ends failed with its count; the next run
// with the database sends the row on and goes on from the next number.
TEST_F(Database, ALostDatabaseLosesNoRowAndGivesNoNumberTwice)
{
    const std::string conninfo = server.socket_conninfo();
    const std::string socket = dir.file("socket");
    put_in_socket(socket, "none");
    std::map<std::string, std::string> environment = env(socket);
    environment["VIZEZORO_SIM_REALTIME"] = "1";
    RunningProgram board(
        {{"-y", "-f", "--repeat", "--on-insert", "--serial-at", "ids", "--serial-db", conninfo,
          "--series", "s", "--serial", "40", "--log-db", conninfo, program},
         environment,
         ""});
    dir.write("first.hex", own_chip(0x41, 1));
    dir.write("second.hex", own_chip(0x42, 2));
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    put_in_socket(socket, "12F629 first.hex");
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
    put_in_socket(socket, "none");
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", 2)) << board.out();
    put_in_socket(socket, "12F629 second.hex");
    ASSERT_TRUE(board.wait_for("Bulk erasing chip... ", 2)) << board.out();
    server.stop();
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n", 2)) << board.out();
    const ProgramResult r = board.finish();
    const std::string kept = dir.file("vizezoro/log-db-kept.jsonl");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Chip 2: passed, serial 41 (0x0029)\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("does not take the chip's row: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("it is kept in " + kept +
                         ", which the next run with --log-db sends on. "
                         "No further chip is programmed.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Chips: 2 passed, 0 failed, 2 in all. Logged in the database " +
                                conninfo + ".\r\n"))
        << r.out;
    expect_clean_bench(r);
    EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("second.hex"))), 41u);

    const std::string kept_rows = read_file(kept);
    ASSERT_TRUE(server.start()) << server.unavailable();
    const std::string memory = dir.write("third.hex", own_chip(0x43, 0));
    const ProgramResult again =
        run_program({{"-y", "--serial-at", "ids", "--serial-db", conninfo, "--series", "s",
                      "--log-db", conninfo, program},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     ""});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("1 log rows kept in " + kept +
                             " while the database was away are sent on.\r\n"),
              std::string::npos)
        << again.out;
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(serial_in_ids(read_chip_memory(memory)), 42u);
    EXPECT_EQ(server.query("SELECT serial, osccal, result FROM vizezoro_log ORDER BY serial"),
              "40|3441|passed\n41|3442|passed\n42|3443|passed");

    // The same rows kept again (a run that ended between sending them and removing their
    // file): sent once only.
    dir.write("vizezoro/log-db-kept.jsonl", kept_rows);
    const ProgramResult third =
        run_program({{"-y", "--log-db", conninfo, program},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     ""});
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(server.query("SELECT count(*) FROM vizezoro_log WHERE serial = 41"), "1");
}

// The password from PGPASSWORD, as libpq takes it, with the series over TCP; the server gone
// between two chips ends the loop before the next, failed, its count given.
TEST_F(Database, ASeriesLostBetweenChipsEndsTheLoopFailed)
{
    const std::string uri =
        "postgresql://station@127.0.0.1:" + std::to_string(server.port()) + "/factory";
    const std::string log = dir.file("log.jsonl");
    const std::string socket = dir.file("socket");
    put_in_socket(socket, "none");
    std::map<std::string, std::string> environment = env(socket);
    environment["PGPASSWORD"] = PostgresServer::password();
    RunningProgram board(
        {{"-y", "-f", "--repeat", "--on-insert", "--serial-at", "eeprom:0x10", "--serial-db", uri,
          "--series", "s", "--serial", "7", "--log", log, program},
         environment,
         ""});
    dir.write("first.hex", own_chip(0x41, 1));
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    put_in_socket(socket, "12F629 first.hex");
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
    server.stop();
    put_in_socket(socket, "none");
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("Chip 1: passed, serial 7 \\(0x0007\\)\r\nRemove the chip\\.\r\n"
                          "The loop ends: the series database user=station dbname=factory "
                          "host=127\\.0\\.0\\.1 port=[0-9]+ cannot be used: [^\r]+\\.\r\n"
                          "Chips: 1 passed, 0 failed, 1 in all\\. Logged in [^\r]+\\.\r\n$")))
        << r.out;
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(dir.file("first.hex"));
    EXPECT_EQ(chip.eeprom[0x10], 0);
    EXPECT_EQ(chip.eeprom[0x11], 7);
    EXPECT_NE(read_file(log).find("\"serial\":7,"), std::string::npos);
}

// The database options are checked with the others, before the port opens: a connection
// string libpq does not take is refused without repeating its pieces, a password among them.
TEST(DatabaseOptions, AreRefusedAsUsageErrors)
{
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"--serial-at", "ids", "a.hex"}, "--serial-at needs --serial-file"},
        {{"--serial", "5", "--serial-db", "dbname=f", "--series", "s", "a.hex"},
         "--serial-db needs --serial-at"},
        {{"--serial-db", "dbname=f", "--series", "s", "a.hex"}, "--serial-db needs --serial-at"},
        {{"--serial-at", "ids", "--serial-db", "dbname=f", "a.hex"}, "--serial-db needs --series"},
        {{"--serial-at", "ids", "--series", "s", "--serial-file", "n", "a.hex"},
         "--series needs --serial-db"},
        {{"--serial-at", "ids", "--serial-file", "n", "--serial-db", "dbname=f", "--series", "s",
          "a.hex"},
         "--serial-db and --serial-file: give one of them"},
        {{"--log-db", "postgresql://u:Pw-9@h/f?Pw-9", "a.hex"},
         "--log-db: not a connection string or URI that libpq takes: missing key/value "
         "separator \"...\" in URI query parameter: \"...\""},
        {{"--log-db", "password=Pw-9 junk", "a.hex"},
         "--log-db: not a connection string or URI that libpq takes: missing \"...\" after "
         "\"...\" in connection info string"},
    };
    for (const auto& c : cases) {
        const ProgramResult r =
            run_program({c.args, {{"VIZEZORO_PORT", "/dev/no-such-parport"}}, ""});
        EXPECT_EQ(r.out, "") << c.problem;
        EXPECT_EQ(r.err, "vizezoro: " + c.problem + "\nTry 'vizezoro --help'.\n");
        EXPECT_EQ(r.status, 2) << c.problem;
    }
}

// Eight stations, each a program with a board of its own, draw from one series and write
// one log while each is killed outright once, at a random moment of a random chip, and
// started again as its operator would: no number on two chips, and every chip that a
// station said passed has its row, holding what the chip holds.
TEST_F(Database, EightStationsShareOneSeriesUnderKillNine)
{
    constexpr int STATIONS = 8;
    constexpr int CHIPS = 5; // inserted at each station
    const std::string conninfo = server.socket_conninfo();
    server.query("CREATE TABLE vizezoro_series (name text PRIMARY KEY, next bigint NOT NULL, "
                 "begun timestamptz NOT NULL DEFAULT now()); ALTER TABLE vizezoro_series OWNER "
                 "TO station; INSERT INTO vizezoro_series VALUES ('line', 1000)");
    struct Passed {
        std::string memory;
        unsigned serial;
    };
    std::vector<std::vector<Passed>> passed(STATIONS);
    std::vector<std::string> failures(STATIONS);
    std::vector<std::string> errors(STATIONS); // what the simulators said
    std::vector<std::thread> operators;
    for (int s = 0; s < STATIONS; ++s) {
        operators.emplace_back([&, s] {
            std::mt19937 random(unsigned(1234 + s));
            const int killed_at = int(random() % CHIPS) + 1;
            const std::string socket = dir.file(format("station%d.socket", s));
            const std::vector<std::string> args = {
                "-y",       "-f",          "--repeat", "--on-insert", "--serial-at",
                "ids",      "--serial-db", conninfo,   "--series",    "line",
                "--log-db", conninfo,      program};
            auto board = std::make_unique<RunningProgram>(ProgramRun{args, env(socket), ""});
            put_in_socket(socket, "none");
            const auto note_results = [&](const std::string& out, int chip_base) {
                static const std::regex result("Chip ([0-9]+): passed, serial ([0-9]+)");
                for (std::sregex_iterator m(out.begin(), out.end(), result), end; m != end; ++m) {
                    const int k = chip_base + std::stoi((*m)[1].str());
                    passed[std::size_t(s)].push_back(
                        {dir.file(format("s%dc%d.hex", s, k)), unsigned(std::stoul((*m)[2]))});
                }
            };
            int base = 0; // chips inserted before this run of the station
            for (int k = 1; k <= CHIPS; ++k) {
                const std::string name = format("s%dc%d.hex", s, k);
                dir.write(name, own_chip(unsigned(0x10 * s + k), unsigned(k % 3)));
                if (!board->wait_for("Waiting for a chip...\r\n", std::size_t(k - base))) {
                    failures[std::size_t(s)] =
                        "no wait for chip " + std::to_string(k) + ": " + board->out();
                    return;
                }
                put_in_socket(socket, "12F629 " + name);
                if (k == killed_at) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
                    // Stopped first, so that no chip's process is started between the
                    // look at its children and the kill: each is waited for before the
                    // station starts again on the same board.
                    board->signal(SIGSTOP);
                    if (!board->wait_until_stopped()) {
                        failures[std::size_t(s)] = "the station did not stop: " + board->out();
                        return;
                    }
                    const std::vector<pid_t> chip_runs = children_of(board->pid());
                    board->signal(SIGKILL);
                    const ProgramResult killed = board->finish();
                    note_results(killed.out, base);
                    errors[std::size_t(s)] += killed.err;
                    for (const pid_t chip_run : chip_runs) {
                        for (int i = 0; i < 400 && kill(chip_run, 0) == 0; ++i) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(25));
                        }
                    }
                    put_in_socket(socket, "none");
                    base = k;
                    board = std::make_unique<RunningProgram>(ProgramRun{args, env(socket), ""});
                    continue;
                }
                if (!board->wait_for("Remove the chip.\r\n", std::size_t(k - base))) {
                    failures[std::size_t(s)] =
                        "no removal of chip " + std::to_string(k) + ": " + board->out();
                    return;
                }
                put_in_socket(socket, "none");
            }
            board->wait_for("Waiting for a chip...\r\n", std::size_t(CHIPS - base) + 1);
            board->signal(SIGTERM);
            const ProgramResult ended = board->finish();
            note_results(ended.out, base);
            errors[std::size_t(s)] += ended.err;
        });
    }
    for (std::thread& t : operators) {
        t.join();
    }
    std::set<unsigned> numbers;
    std::size_t count = 0;
    for (int s = 0; s < STATIONS; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(failures[std::size_t(s)], "");
        EXPECT_EQ(errors[std::size_t(s)].find("violation:"), std::string::npos)
            << errors[std::size_t(s)];
        EXPECT_GE(passed[std::size_t(s)].size(), std::size_t(CHIPS - 1));
        for (const Passed& p : passed[std::size_t(s)]) {
            const ChipMemory chip = read_chip_memory(p.memory);
            EXPECT_EQ(serial_in_ids(chip), p.serial) << p.memory;
            EXPECT_EQ(chip.program[4], 0x0BAD) << p.memory;
            EXPECT_EQ(server.query(format("SELECT osccal, bandgap, crc32, result FROM vizezoro_log "
                                          "WHERE serial = %u",
                                          p.serial)),
                      format("%04X|%u|%s|passed", unsigned(chip.program[0x3FF]),
                             unsigned(chip.config >> 12 & 3u), crc_of_chip(p.memory).c_str()))
                << p.memory;
            numbers.insert(p.serial);
            ++count;
        }
    }
    EXPECT_EQ(numbers.size(), count) << "a number went on two chips";
    // Every row's number is its own, and none is past the series' next number.
    EXPECT_EQ(server.query("SELECT count(*) = count(DISTINCT serial) FROM vizezoro_log"), "t");
    EXPECT_EQ(server.query("SELECT max(l.serial) < max(s.next) FROM vizezoro_log l, "
                           "vizezoro_series s"),
              "t");
}

} // namespace
