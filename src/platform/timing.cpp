#include "platform/timing.h"

#include "platform/clock.h"

void pause_ms(std::uint16_t n)
{
    Clock& clock = current_clock();
    const std::uint64_t length = n == 0 ? SHORTEST_PAUSE_NS : std::uint64_t{n} * PAUSE_NS_PER_MS;
    clock.wait_until(clock.now_ns() + length);
}
