#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace {

// A sleep ends late by the scheduler's wake-up latency (tens of microseconds on an idle
// machine). Sleeping until this long before the deadline and spinning the rest keeps the
// pause accurate without holding a core busy for the whole of a long pause.
constexpr std::uint64_t SPIN_MARGIN_NS = 200000;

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
        if (deadline_ns > monotonic_ns() + SPIN_MARGIN_NS) {
            const std::uint64_t wake = deadline_ns - SPIN_MARGIN_NS;
            timespec ts{};
            ts.tv_sec = time_t(wake / 1000000000u);
            ts.tv_nsec = long(wake % 1000000000u);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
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
