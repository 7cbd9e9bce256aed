// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// How close a run comes to the floor its timing sets, and what it costs a processor.
//
// A run is as long as the pauses it asks for (on the standard timing 2 ms after every command
// and frame, 20 ms per write, 250 ms around power cycles; on the fast timing the chip's own
// maxima after each write and erase, and the board's pauses); everything the program adds on
// top is overhead. These benchmarks run the chip steps in real time on the simulated
// programmer, on both timings, for a full chip and for a file laid out as a C compiler lays it
// out (a little code at the bottom, its runtime just below the calibration word). Each sums the
// pauses that the steps asked the clock for (the floor) and reports wall time, floor, their ratio,
// CPU time over wall time, whether it held real-time priority, and that the chip ends up as a
// standard run leaves it with no violation; then the overshoot of single pauses.
//
// Build with -DVIZEZORO_BENCHMARK=ON; run build/bench/vizezoro_bench. Not a timed test:
// `vizezoro_bench --short` is one run of each timing on examples/blink.hex and a few pauses,
// in seconds, for CI to see that it runs; its figures decide nothing.
//
// The benchmarks run in a child process. The parent keeps the scratch folder (the hex files,
// the calibration record's state folder, the log of the run in progress), removes it however
// the child ends, and says why when the child ends early: a step of the run that stopped it
// (its last lines), a signal, a crash.
#include "chip/identify_chip.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "link/pauses.h"
#include "link/port_lines.h"
#include "link/power.h"
#include "os/clock.h"
#include "os/scheduling.h"
#include "os/timing.h"
#include "run/operations/program_chip.h"
#include "sim/simulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The scratch folder, made by the parent before the child starts.
std::string workspace;

std::string in_workspace(const char* name) { return workspace + "/" + name; }

// Passes everything on to the simulator's clock and adds up what each wait asked for.
class FloorClock final : public Clock {
public:
    explicit FloorClock(Clock& inner) : inner_(inner) {}
    std::uint64_t now_ns() override { return inner_.now_ns(); }
    void wait_until(std::uint64_t deadline_ns) override
    {
        const std::uint64_t now = inner_.now_ns();
        asked_ns += deadline_ns > now ? deadline_ns - now : 0;
        inner_.wait_until(deadline_ns);
    }
    std::uint64_t asked_ns = 0;

private:
    Clock& inner_;
};

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum Shape : int { full_chip, compiler_layout, small_program };
enum TimingChoice : int { standard, fast };

// The hex file of a shape. The full chip is 1024 program words (0x3FF within the
// calibration word's bits, so that it verifies), the four user IDs and 128 EEPROM bytes; the
// compiler's layout is code at 0x000 to 0x00F and 0x3F0 to 0x3FE and no EEPROM data; both are
// written into the scratch folder. The small program is the bundled blink example.
std::string image_of(Shape shape)
{
    if (shape == small_program) {
        return VIZEZORO_SOURCE_DIR "/examples/blink.hex";
    }
    std::string path = in_workspace(shape == full_chip ? "full-chip.hex" : "compiler-layout.hex");
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return path; // the run's own refusal of the file says why
    }
    auto record = [&](unsigned offset, const std::vector<unsigned>& data) {
        unsigned sum = unsigned(data.size()) + (offset >> 8) + (offset & 0xFF);
        std::fprintf(f, ":%02X%04X00", unsigned(data.size()), offset);
        for (unsigned b : data) {
            std::fprintf(f, "%02X", b);
            sum += b;
        }
        std::fprintf(f, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    };
    auto words = [&](int from, int to) { // [from, to)
        for (int w = from; w < to; w += 8) {
            std::vector<unsigned> data;
            for (int k = w; k < w + 8 && k < to; ++k) {
                const unsigned word = k == 0x3FF ? 0x3400 : 0x2000u | unsigned(k);
                data.push_back(word & 0xFF);
                data.push_back(word >> 8);
            }
            record(unsigned(2 * w), data);
        }
    };
    if (shape == full_chip) {
        words(0, 1024);
        record(0x4000, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00});
    } else {
        words(0x000, 0x010);
        words(0x3F0, 0x3FF);
    }
    record(0x400E, {0xFF, 0x31});
    const int bytes = shape == full_chip ? 128 : 0;
    for (int b = 0; b < bytes; b += 8) {
        std::vector<unsigned> data;
        for (int k = b; k < b + 8 && k < bytes; ++k) {
            data.push_back(unsigned(k));
            data.push_back(0);
        }
        record(unsigned(0x4200 + 2 * b), data);
    }
    std::fprintf(f, ":00000001FF\n");
    std::fclose(f);
    return path;
}

// Everything the chip holds, as the simulator has it.
struct Contents {
    std::array<std::uint16_t, 1024> program{};
    std::array<std::uint16_t, 4> user_ids{};
    std::uint16_t config = 0;
    std::array<std::uint8_t, 128> eeprom{};
    bool operator==(const Contents&) const = default;
};

Contents contents_of(SimulatedProgrammer& sim)
{
    Contents c;
    for (unsigned a = 0; a < c.program.size(); ++a) {
        c.program[a] = sim.program_word(a);
    }
    for (unsigned k = 0; k < c.user_ids.size(); ++k) {
        c.user_ids[k] = sim.user_id(k);
    }
    c.config = sim.configuration_word();
    for (unsigned i = 0; i < c.eeprom.size(); ++i) {
        c.eeprom[i] = sim.eeprom_byte(i);
    }
    return c;
}

struct Measured {
    double wall = 0, floor = 0, cpu = 0;
    unsigned violations = 0;
    std::string first_violation;
    Contents chip;
};

// The first "sim: violation" line of the simulator's log, for the error's message.
std::string first_violation_in(const std::string& log)
{
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("sim: violation")) {
            return line;
        }
    }
    return "";
}

// One programming run of `image` on a fresh simulated chip: identified as a run identifies it,
// then the chip steps, timed. The run's text goes to the run log, which is emptied again when
// the run is over: when a step ends the process, the parent finds there what the run said.
Measured program_once(const std::string& image, const Timing& timing, bool realtime)
{
    const std::string sim_log = in_workspace("sim.log");
    SimOptions options;
    options.realtime = realtime;
    options.diagnostics_fd = open(sim_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    SimulatedProgrammer sim(options);
    FloorClock clock(sim.clock());
    install_port_backend(&sim.port());
    install_clock(&clock);
    use_timing(timing);
    line_levels = BOARD_OFF;
    clear_image();
    chip_choice = {nullptr, true};

    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    const int run_log =
        open(in_workspace("run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(run_log, STDOUT_FILENO);
    programmer_off();
    load_hex_file(image.c_str());
    enter_program_mode();
    identify_chip();

    Measured m;
    clock.asked_ns = 0;
    const double wall_start = monotonic_seconds();
    const double cpu_start = cpu_seconds();
    program_chip(EraseContext{});
    programmer_off();
    m.wall = monotonic_seconds() - wall_start;
    m.cpu = cpu_seconds() - cpu_start;
    m.floor = double(clock.asked_ns) / 1e9;
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    if (ftruncate(run_log, 0) != 0) {
        // The run is over and its text stays: the parent would take it for the reason of a
        // later ending, so the log goes instead.
        unlink(in_workspace("run.log").c_str());
    }
    close(run_log);

    m.violations = sim.violation_count();
    m.chip = contents_of(sim);
    sim.finish();
    install_port_backend(nullptr);
    install_clock(nullptr);
    use_timing(standard_timing());
    close(options.diagnostics_fd);
    if (m.violations != 0) {
        m.first_violation = first_violation_in(sim_log);
    }
    return m;
}

// The benchmarks that reported an error: the child's exit status tells CI.
int failed_benchmarks = 0;

void fail(benchmark::State& state, const std::string& why)
{
    state.SkipWithError(why.c_str());
    ++failed_benchmarks;
}

void run_session(benchmark::State& state, Shape shape, TimingChoice choice)
{
    const Timing& timing = choice == fast ? fast_timing() : standard_timing();
    const std::string image = image_of(shape);
    // The run as the program makes it: at real-time priority where this process may have it.
    hold_real_time_priority();
    // What a standard run leaves in the chip, on the virtual clock in a moment.
    const Contents reference = program_once(image, standard_timing(), false).chip;
    double wall = 0, floor = 0, cpu = 0;
    unsigned violations = 0;
    std::string first_violation;
    bool same_chip = true;
    for (auto _ : state) {
        const Measured m = program_once(image, timing, true);
        wall += m.wall;
        floor += m.floor;
        cpu += m.cpu;
        violations += m.violations;
        if (first_violation.empty()) {
            first_violation = m.first_violation;
        }
        same_chip = same_chip && m.chip == reference;
    }
    if (violations != 0) {
        fail(state, "the simulator saw " + std::to_string(violations) +
                        " protocol violation(s), the first: " + first_violation);
    } else if (!same_chip) {
        fail(state, "the chip differs from what a standard run leaves");
    }
    const double n = double(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["floor_s"] = floor / n;
    state.counters["ratio"] = wall / floor;
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["violations"] = violations;
    state.counters["rt_priority"] = real_time_priority_held() ? 1 : 0;
}

// The overshoot of pause_ms(n) on the real clock, at the priority a run holds: how much
// later than n * 999 847 ns (or 1 us for n = 0) it returns.
void pause_overshoot(benchmark::State& state)
{
    install_clock(nullptr);
    hold_real_time_priority();
    const auto n = std::uint16_t(state.range(0));
    const std::uint64_t length = n == 0 ? SHORTEST_PAUSE_NS : n * PAUSE_NS_PER_MS;
    std::vector<double> overshoot_us;
    Clock& clock = real_clock();
    const double cpu_start = cpu_seconds();
    const double wall_start = monotonic_seconds();
    bool early = false;
    for (auto _ : state) {
        const std::uint64_t start = clock.now_ns();
        pause_ms(n);
        const std::uint64_t took = clock.now_ns() - start;
        early = early || took < length;
        overshoot_us.push_back(took >= length ? double(took - length) / 1000.0 : 0.0);
    }
    if (early) {
        fail(state, "a pause returned early");
    }
    const double wall = monotonic_seconds() - wall_start;
    std::sort(overshoot_us.begin(), overshoot_us.end());
    auto at = [&](double q) {
        return overshoot_us[std::size_t(q * double(overshoot_us.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = overshoot_us.back();
    state.counters["cpu_per_wall"] = (cpu_seconds() - cpu_start) / wall;
    state.counters["rt_priority"] = real_time_priority_held() ? 1 : 0;
}

void register_session(const char* name, Shape shape, TimingChoice choice)
{
    benchmark::RegisterBenchmark(
        name, [shape, choice](benchmark::State& state) { run_session(state, shape, choice); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
}

// The single pauses of each length of the standard timing: `short_ones` of 0, 2 and 20 ms,
// `long_ones` of 250 ms.
void register_pauses(int short_ones, int long_ones)
{
    benchmark::RegisterBenchmark("pause_overshoot", pause_overshoot)
        ->Arg(0)
        ->Arg(2)
        ->Arg(20)
        ->Iterations(short_ones)
        ->UseRealTime();
    benchmark::RegisterBenchmark("pause_overshoot", pause_overshoot)
        ->Arg(250)
        ->Iterations(long_ones)
        ->UseRealTime();
}

// The whole benchmark, about two minutes; the short form, one run of each timing on a small
// program and a few pauses of each length, in seconds.
void register_benchmarks(bool short_form)
{
    if (short_form) {
        register_session("run_session/small_program_standard", small_program, standard);
        register_session("run_session/small_program_fast", small_program, fast);
        register_pauses(20, 2);
        return;
    }
    register_session("run_session/full_chip_standard", full_chip, standard);
    register_session("run_session/full_chip_fast", full_chip, fast);
    register_session("run_session/compiler_layout_standard", compiler_layout, standard);
    register_session("run_session/compiler_layout_fast", compiler_layout, fast);
    register_pauses(2000, 20);
}

// What the console table's columns mean, beside the library's own; said once, under the
// library's header.
const char* const LEGEND =
    "Time and CPU are the library's: one iteration whole, for run_session the hex file's\n"
    "  load and the identification that opens a run included (its power cycles take about\n"
    "  half a second on the standard timing), so Time is longer than wall_s.\n"
    "wall_s: the chip steps alone, in real time; floor_s: the pauses they asked for;\n"
    "  ratio: wall_s / floor_s; cpu_per_wall: CPU time over wall time; violations: what the\n"
    "  simulated programmer saw; rt_priority: 1 when the run held real-time priority, 0 at\n"
    "  normal priority (the /real_time in a name is the library's: it times by the clock).\n"
    "median_us, p99_us, max_us: how late single pauses of that many ms returned.\n"
    "A warning that the library was built as DEBUG is about Debian's build of libbenchmark,\n"
    "  its own bookkeeping between iterations; the code measured here is built for release.\n\n";

class ExplainedConsoleReporter final : public benchmark::ConsoleReporter {
public:
    // Colour on a terminal only, counters after each row: as the library's own reporter.
    ExplainedConsoleReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None) {}
    bool ReportContext(const Context& context) override
    {
        const bool go_on = benchmark::ConsoleReporter::ReportContext(context);
        GetOutputStream() << LEGEND << std::flush;
        return go_on;
    }
};

// The legend belongs to the console table; another format (--benchmark_format=json) is
// left as the library writes it.
bool console_format(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--benchmark_format=") && arg != "--benchmark_format=console") {
            return false;
        }
    }
    return true;
}

int run_benchmarks(int argc, char** argv, bool short_form)
{
    register_benchmarks(short_form);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    if (console_format(argc, argv)) {
        ExplainedConsoleReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    if (failed_benchmarks > 0) {
        std::fprintf(stderr, "vizezoro_bench: %d benchmark(s) failed (ERROR OCCURRED above)\n",
                     failed_benchmarks);
        return 1;
    }
    return 0;
}

// The parent's side: the signals that end a benchmark by hand go on to the child, and the
// parent cleans up once the child is gone.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t ending_signal = 0;
volatile pid_t child = 0;

void pass_on(int sig)
{
    ending_signal = sig;
    if (child > 0) {
        kill(child, sig);
    }
}

sigset_t ending_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) {
        sigaddset(&set, sig);
    }
    return set;
}

// What a run that ended the child said last, its lines as the console wrote them.
std::string last_lines_of_the_run()
{
    std::ifstream in(in_workspace("run.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string log = text.str();
    std::replace(log.begin(), log.end(), '\r', '\n');
    std::vector<std::string> lines;
    std::istringstream split(log);
    for (std::string line; std::getline(split, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    std::string last;
    for (std::size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) {
        last += "  " + lines[i] + "\n";
    }
    return last;
}

// Why the child ended as it did, on standard error; the exit status of the benchmark.
int report(int status)
{
    const std::string run = last_lines_of_the_run();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return 0;
    }
    if (ending_signal != 0) {
        std::fprintf(stderr, "vizezoro_bench: stopped by signal %d (%s)\n", int(ending_signal),
                     strsignal(ending_signal));
        return 128 + ending_signal;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "vizezoro_bench: the benchmark died of signal %d (%s)%s\n%s",
                     WTERMSIG(status), strsignal(WTERMSIG(status)),
                     run.empty() ? "" : " during a run, whose last lines were:", run.c_str());
        return 128 + WTERMSIG(status);
    }
    if (!run.empty()) {
        std::fprintf(stderr,
                     "vizezoro_bench: a step of a programming run ended the benchmark with "
                     "status %d; the run's last lines:\n%s",
                     WEXITSTATUS(status), run.c_str());
    }
    return WEXITSTATUS(status);
}

} // namespace

int main(int argc, char** argv)
{
    // --short is the benchmark's own; the rest goes to the library.
    bool short_form = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            short_form = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string folder = parent + "/vizezoro-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "vizezoro_bench: cannot make a scratch folder in %s: %s\n",
                     parent.c_str(), std::strerror(errno));
        return 1;
    }
    workspace = folder;
    // Every run that erases records the chip's calibration; a simulated chip's stays out of
    // the operator's own record.
    setenv("XDG_STATE_HOME", in_workspace("state").c_str(), 1);

    // Held from before the fork, so that none comes before the child is known.
    const sigset_t endings = ending_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &endings, &before);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child ends with the parent: a benchmark left without its parent would run on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        std::exit(run_benchmarks(argc, argv, short_form));
    }
    int status = 0;
    if (pid < 0) {
        std::fprintf(stderr, "vizezoro_bench: cannot start the benchmark: %s\n",
                     std::strerror(errno));
        status = -1;
    } else {
        child = pid;
        struct sigaction action {};
        action.sa_handler = pass_on;
        sigemptyset(&action.sa_mask);
        for (const int sig : ENDING_SIGNALS) {
            sigaction(sig, &action, nullptr);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const int code = pid < 0 ? 1 : report(status);
    std::error_code ignored;
    std::filesystem::remove_all(workspace, ignored);
    if (ending_signal != 0) {
        // Ended as the signal would have ended it, now that nothing is left behind.
        signal(ending_signal, SIG_DFL);
        raise(ending_signal);
    }
    return code;
}
