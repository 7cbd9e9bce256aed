// pause_ms on the host's clock: never shorter than the PC timer's count asks for, and the
// shortest pause short but not zero.
#include "platform/clock.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(PauseMs, AMillisecondIsElevenHundredNinetyThreeTimerCounts)
{
    // 1193 counts of the 1.193182 MHz interval timer, in whole nanoseconds.
    EXPECT_EQ(PAUSE_NS_PER_MS, std::uint64_t(1193) * 1000000000u / 1193182u);
}

TEST(PauseMs, NeverReturnsEarlyOnTheRealClock)
{
    install_clock(nullptr);
    Clock& clock = real_clock();
    for (const std::uint16_t n : {0, 1, 2, 20}) {
        const std::uint64_t least = n == 0 ? 1000 : n * std::uint64_t(999847);
        std::vector<std::uint64_t> took;
        for (int i = 0; i < (n < 20 ? 200 : 10); ++i) {
            const std::uint64_t start = clock.now_ns();
            pause_ms(n);
            took.push_back(clock.now_ns() - start);
        }
        EXPECT_GE(*std::min_element(took.begin(), took.end()), least) << "pause_ms(" << n << ")";
        // The median stays close to the deadline even on a busy test machine.
        std::sort(took.begin(), took.end());
        EXPECT_LT(took[took.size() / 2], least + 2000000) << "pause_ms(" << n << ")";
    }
}

} // namespace
