#pragma once
// A clock that stands still until the test moves it. The two readings can be moved apart to
// show which one a piece of code trusts.
#include <chrono>

#include "util/clock.h"

class FakeClock final : public Clock {
public:
    Instant now() const override { return current; }
    void advance(std::chrono::nanoseconds d) {
        current.mono += d;
        current.wall += d;
    }
    void moveWall(std::chrono::nanoseconds d) { current.wall += d; }

    // 2026-05-17 09:03:41 UTC on the wall; the monotonic reading starts far from zero.
    Instant current{std::chrono::steady_clock::time_point(std::chrono::hours(1000)),
                    std::chrono::system_clock::time_point(std::chrono::seconds(1779008621))};
};
