#pragma once
// Throttling of failed sign-in and setup attempts per client address: five failures within
// five minutes refuse further attempts until the oldest of them ages out.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "http/message.h"

namespace auth {

inline constexpr std::chrono::minutes kFailureWindow{5};
inline constexpr std::size_t kFailureLimit = 5;
// What a refused attempt is answered with (429).
inline constexpr std::string_view kTooManyAttempts = "too many failed attempts; try again in five minutes";

// The host part of the connection's peer address (never a request header, so a client cannot
// choose its own count). IPv6 comes without brackets.
std::string remoteIP(const http::Request& r);

// The failures strictly younger than the window at `now`, in their order.
std::vector<Instant> pruneFailures(std::vector<Instant> failures, const Instant& now);

// Each takes the write side of a.mu; the caller must not hold it.
bool loginRateLimited(App& a, const std::string& ip);
void recordLoginFailure(App& a, const std::string& ip);
void clearLoginFailures(App& a, const std::string& ip);

}  // namespace auth
