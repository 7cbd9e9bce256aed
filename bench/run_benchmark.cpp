// How close a run comes to the floor its fixed timings set, and what it costs a processor.
//
// A run is as long as the pauses it asks for (2 ms after every command and frame, 20 ms per
// write, 250 ms around power cycles); everything the program adds on top is overhead. These
// benchmarks run the chip steps in real time on the simulated programmer, sum the pauses
// that the steps asked the clock for (the floor), and report wall time, floor, their ratio
// and CPU time over wall time; and the overshoot of single pauses.
//
// Build with -DVIZEZORO_BENCHMARK=ON; run build/bench/vizezoro_bench. Not a timed test.
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "link/port_lines.h"
#include "link/power.h"
#include "platform/clock.h"
#include "platform/timing.h"
#include "run/program_chip.h"
#include "sim/simulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Writes a hex file of `words` program words and `bytes` EEPROM bytes.
std::string make_image(int words, int bytes)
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
    for (int w = 0; w < words; w += 8) {
        std::vector<unsigned> data;
        for (int k = w; k < w + 8 && k < words; ++k) {
            const unsigned word = k == 0x3FF ? 0x3400 : 0x2000u | unsigned(k);
            data.push_back(word & 0xFF);
            data.push_back(word >> 8);
        }
        record(unsigned(2 * w), data);
    }
    record(0x400E, {0xFF, 0x31});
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

void run_session(benchmark::State& state)
{
    const std::string image = make_image(int(state.range(0)), int(state.range(1)));
    SimOptions options;
    options.realtime = true;
    options.diagnostics_fd = open("/dev/null", O_WRONLY);
    // Every run that erases records the chip's calibration; a simulated chip's stays out of
    // the operator's own record.
    char state_folder[] = "/tmp/vizezoro-bench-state-XXXXXX";
    if (mkdtemp(state_folder) == nullptr) {
        state.SkipWithError("no temporary folder for the calibration record");
        return;
    }
    setenv("XDG_STATE_HOME", state_folder, 1);
    double wall = 0, floor = 0, cpu = 0;
    for (auto _ : state) {
        SimulatedProgrammer sim(options);
        FloorClock clock(sim.clock());
        install_port_backend(&sim.port());
        install_clock(&clock);
        control_shadow = 0x0F;
        memory_image = MemoryImage{};

        // The steps print their progress; keep it off the benchmark's report.
        std::fflush(stdout);
        const int saved_stdout = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const double wall_start = wall_seconds();
        const double cpu_start = cpu_seconds();
        programmer_off();
        load_hex_file(image.c_str());
        program_chip(EraseContext{});
        programmer_off();
        wall += wall_seconds() - wall_start;
        cpu += cpu_seconds() - cpu_start;
        floor += double(clock.asked_ns) / 1e9;
        dup2(saved_stdout, 1);
        close(saved_stdout);
        close(null);

        if (sim.violation_count() != 0) {
            state.SkipWithError("the simulator saw protocol violations");
        }
        sim.finish();
        install_port_backend(nullptr);
        install_clock(nullptr);
    }
    unlink(image.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(state_folder, ignored);
    close(options.diagnostics_fd);
    const double n = double(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["floor_s"] = floor / n;
    state.counters["ratio"] = wall / floor;
    state.counters["cpu_per_wall"] = cpu / wall;
}

BENCHMARK(run_session)
    ->Args({1024, 128})
    ->Args({64, 16})
    ->ArgNames({"words", "eeprom"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The overshoot of pause_ms(n) on the real clock: how much later than n * 999 847 ns (or
// 1 us for n = 0) it returns.
void pause_overshoot(benchmark::State& state)
{
    install_clock(nullptr);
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
}

BENCHMARK(pause_overshoot)->Arg(0)->Arg(2)->Arg(20)->Iterations(2000)->UseRealTime();
BENCHMARK(pause_overshoot)->Arg(250)->Iterations(20)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
