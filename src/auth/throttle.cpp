/*
 * Keeps, in a.loginFails, a list of failure instants for each client address, pruned to the
 * five-minute window whenever it is checked or extended.
 */
#include "auth/throttle.h"

#include <mutex>

#include "config/config.h"

namespace auth {

std::string remoteIP(const http::Request& r) {
    Result<HostPort> split = splitHostPort(r.remoteAddr);
    if (!split) return r.remoteAddr;
    return split->host;
}

std::vector<Instant> pruneFailures(std::vector<Instant> failures, const Instant& now) {
    // Ages are measured on the monotonic reading, so moving the wall clock changes nothing.
    auto cutoff = now.mono - kFailureWindow;
    // A failure exactly kFailureWindow old equals the cutoff and is dropped; one a moment younger
    // stays.
    std::erase_if(failures, [&](const Instant& f) { return !(f.mono > cutoff); });
    return failures;
}

bool loginRateLimited(App& a, const std::string& ip) {
    Instant now = a.clock->now();
    std::unique_lock lock(a.mu);
    // operator[] creates an empty list for an address seen for the first time; it stays until
    // cleared.
    std::vector<Instant>& list = a.loginFails[ip];
    list = pruneFailures(std::move(list), now);
    // The fifth recorded failure inside the window makes the next attempt refused.
    return list.size() >= kFailureLimit;
}

void recordLoginFailure(App& a, const std::string& ip) {
    Instant now = a.clock->now();
    std::unique_lock lock(a.mu);
    std::vector<Instant>& list = a.loginFails[ip];
    list = pruneFailures(std::move(list), now);
    // Recording does not check the limit; callers ask loginRateLimited first.
    list.push_back(now);
}

void clearLoginFailures(App& a, const std::string& ip) {
    std::unique_lock lock(a.mu);
    a.loginFails.erase(ip);
}

}  // namespace auth
