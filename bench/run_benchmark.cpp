// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// How close a run comes to the floor its timing sets, and what it costs a processor.
//
// A run is as long as the pauses it asks for (on the standard timing 2 ms after every command
// and frame, 20 ms per write, 250 ms around power cycles; on the fast timing the chip's own
// limits with a margin); everything the program adds on top is overhead. These benchmarks
// run the chip steps in real time on the simulated programmer, on both timings, for a full
// chip and for a file laid out as a C compiler lays it out (a little code at the bottom, its
// runtime just below the calibration word). Each sums the pauses that the steps asked the
// clock for (the floor) and reports wall time, floor, their ratio, CPU time over wall time,
// whether it held real-time priority, and that the chip ends up as a standard run leaves it
// with no violation; then the overshoot of single pauses.
//
// Build with -DVIZEZORO_BENCHMARK=ON; run build/bench/vizezoro_bench. Not a timed test.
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
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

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

double wall_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

enum Shape : int { full_chip, compiler_layout };
enum TimingChoice : int { standard, fast };

// The hex file of a shape: the full chip is 1024 program words (0x3FF within the
// calibration word's bits, so that it verifies) and 128 EEPROM bytes; the compiler's layout
// is code at 0x000 to 0x00F and 0x3F0 to 0x3FE and no EEPROM data.
std::string make_image(Shape shape)
{
    std::string path = "/tmp/vizezoro-bench-" + std::to_string(getpid()) + ".hex";
    std::FILE* f = std::fopen(path.c_str(), "w");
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
    Contents chip;
};

// Every run that erases records the chip's calibration; a simulated chip's stays out of the
// operator's own record, in a folder of the benchmark's own.
void keep_the_record_in_a_folder_of_its_own()
{
    static std::string folder;
    if (!folder.empty()) {
        return;
    }
    char name[] = "/tmp/vizezoro-bench-state-XXXXXX";
    if (mkdtemp(name) != nullptr) {
        folder = name;
        setenv("XDG_STATE_HOME", name, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
}

// One programming run of `image` on a fresh simulated chip, its progress kept off the report.
Measured program_once(const std::string& image, const Timing& timing, bool realtime)
{
    keep_the_record_in_a_folder_of_its_own();
    SimOptions options;
    options.realtime = realtime;
    options.diagnostics_fd = open("/dev/null", O_WRONLY);
    SimulatedProgrammer sim(options);
    FloorClock clock(sim.clock());
    install_port_backend(&sim.port());
    install_clock(&clock);
    use_timing(timing);
    control_shadow = 0x0F;
    memory_image = MemoryImage{};

    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    Measured m;
    const double wall_start = wall_seconds();
    const double cpu_start = cpu_seconds();
    programmer_off();
    load_hex_file(image.c_str());
    program_chip(EraseContext{});
    programmer_off();
    m.wall = wall_seconds() - wall_start;
    m.cpu = cpu_seconds() - cpu_start;
    m.floor = double(clock.asked_ns) / 1e9;
    dup2(saved_stdout, 1);
    close(saved_stdout);
    close(null);

    m.violations = sim.violation_count();
    m.chip = contents_of(sim);
    sim.finish();
    install_port_backend(nullptr);
    install_clock(nullptr);
    use_timing(standard_timing());
    close(options.diagnostics_fd);
    return m;
}

void run_session(benchmark::State& state, Shape shape, TimingChoice choice)
{
    const Timing& timing = choice == fast ? fast_timing() : standard_timing();
    const std::string image = make_image(shape);
    // The run as the program makes it: at real-time priority where this process may have it.
    hold_real_time_priority();
    // What a standard run leaves in the chip, on the virtual clock in a moment.
    const Contents reference = program_once(image, standard_timing(), false).chip;
    double wall = 0, floor = 0, cpu = 0;
    unsigned violations = 0;
    bool same_chip = true;
    for (auto _ : state) {
        const Measured m = program_once(image, timing, true);
        wall += m.wall;
        floor += m.floor;
        cpu += m.cpu;
        violations += m.violations;
        same_chip = same_chip && m.chip == reference;
    }
    unlink(image.c_str());
    if (violations != 0) {
        state.SkipWithError("the simulator saw protocol violations");
    } else if (!same_chip) {
        state.SkipWithError("the chip differs from what a standard run leaves");
    }
    const double n = double(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["floor_s"] = floor / n;
    state.counters["ratio"] = wall / floor;
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["violations"] = violations;
    state.counters["real_time"] = real_time_priority_held() ? 1 : 0;
}

BENCHMARK_CAPTURE(run_session, full_chip_standard, full_chip, standard)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(run_session, full_chip_fast, full_chip, fast)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(run_session, compiler_layout_standard, compiler_layout, standard)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(run_session, compiler_layout_fast, compiler_layout, fast)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
    const double wall_start = wall_seconds();
    for (auto _ : state) {
        const std::uint64_t start = clock.now_ns();
        pause_ms(n);
        const std::uint64_t took = clock.now_ns() - start;
        if (took < length) {
            state.SkipWithError("a pause returned early");
        }
        overshoot_us.push_back(double(took - length) / 1000.0);
    }
    const double wall = wall_seconds() - wall_start;
    std::sort(overshoot_us.begin(), overshoot_us.end());
    auto at = [&](double q) {
        return overshoot_us[std::size_t(q * double(overshoot_us.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = overshoot_us.back();
    state.counters["cpu_per_wall"] = (cpu_seconds() - cpu_start) / wall;
    state.counters["real_time"] = real_time_priority_held() ? 1 : 0;
}

BENCHMARK(pause_overshoot)->Arg(0)->Arg(2)->Arg(20)->Iterations(2000)->UseRealTime();
BENCHMARK(pause_overshoot)->Arg(250)->Iterations(20)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
