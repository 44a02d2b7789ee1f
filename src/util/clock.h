#pragma once
// Time comes through this interface so that expiry and throttling windows can be tested
// without waiting. An Instant carries both readings: ages and expiry use the monotonic one,
// dates shown to people use the wall-clock one.
#include <chrono>

struct Instant {
    std::chrono::steady_clock::time_point mono;
    std::chrono::system_clock::time_point wall;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override {
        return Instant{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    }
};
