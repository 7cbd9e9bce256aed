#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace {

// A sleep ends late by the scheduler's wake-up latency: tens of microseconds for a short
// sleep, but a long one on an idle or virtualised CPU (deep idle states, a host that
// deschedules the vCPU) now and then wakes close to a millisecond late. So a pause sleeps in
// two stages: a long sleep to COARSE_MARGIN_NS before the deadline, whose late wake-up is
// absorbed by the margin, then a short sleep to SPIN_MARGIN_NS before it, which wakes
// promptly, and spins the rest. Even a 2 ms pause spends most of its time asleep. Those
// sleeps are also what makes it safe to run at real-time priority (platform/scheduling.cpp):
// a pause that spun whole would keep every other process of its core waiting.
constexpr std::uint64_t COARSE_MARGIN_NS = 1000000;
constexpr std::uint64_t SPIN_MARGIN_NS = 200000;

void sleep_until_ns(std::uint64_t wake_ns)
{
    timespec ts{};
    ts.tv_sec = time_t(wake_ns / 1000000000u);
    ts.tv_nsec = long(wake_ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

std::uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

class RealClock final : public Clock {
public:
    std::uint64_t now_ns() override { return monotonic_ns(); }

    void wait_until(std::uint64_t deadline_ns) override
    {
        if (deadline_ns > monotonic_ns() + COARSE_MARGIN_NS + SPIN_MARGIN_NS) {
            sleep_until_ns(deadline_ns - COARSE_MARGIN_NS);
        }
        if (deadline_ns > monotonic_ns() + SPIN_MARGIN_NS) {
            sleep_until_ns(deadline_ns - SPIN_MARGIN_NS);
        }
        while (monotonic_ns() < deadline_ns) {
        }
    }
};

RealClock the_real_clock;
Clock* installed = &the_real_clock;

} // namespace

Clock& real_clock() { return the_real_clock; }

void install_clock(Clock* clock) { installed = clock != nullptr ? clock : &the_real_clock; }

Clock& current_clock() { return *installed; }
