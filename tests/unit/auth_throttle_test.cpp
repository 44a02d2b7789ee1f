/*
 * Tests the login throttle. remoteIP picks the address that failures are keyed by, and
 * pruneFailures drops failures five minutes old or more, judged on the monotonic reading.
 * loginRateLimited, recordLoginFailure and clearLoginFailures read and change the per-address
 * failure lists in App::loginFails. Five recent failures refuse an address until the oldest ages
 * out.
 */
#include "auth/throttle.h"

#include <gtest/gtest.h>

#include "auth_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(RemoteIP, IsTheHostOfThePeerAddress) {
    struct Case {
        const char* remoteAddr;
        const char* ip;
    } cases[] = {
        {"10.0.0.5:40001", "10.0.0.5"},
        {"10.0.0.5:1", "10.0.0.5"},
        {"[::1]:5555", "::1"},
        {"[fe80::1%eth0]:22", "fe80::1%eth0"},
        {"not-an-address", "not-an-address"},
    };
    for (const Case& c : cases) {
        http::Request r = makeRequest("POST", "/api/auth/login");
        r.remoteAddr = c.remoteAddr;
        // The forwarding headers name another address to show they are ignored. Only the peer
        // address counts, with the port and IPv6 brackets removed and a zone kept, and an
        // unparseable value is returned unchanged.
        r.headers.add("X-Forwarded-For", "203.0.113.9");
        r.headers.add("X-Real-IP", "203.0.113.9");
        EXPECT_EQ(auth::remoteIP(r), c.ip) << c.remoteAddr;
    }
}

TEST(PruneFailures, KeepsOnlyFailuresYoungerThanFiveMinutes) {
    FakeClock clock;
    Instant now = clock.now();
    auto at = [&](std::chrono::nanoseconds ago) {
        return Instant{now.mono - ago, now.wall - ago};
    };
    // A failure exactly 5 min old is dropped and one 1 ns younger is kept, so the age must be
    // strictly under five minutes; survivors keep their order.
    std::vector<Instant> failures = {at(10min), at(5min), at(5min - 1ns), at(1min), at(0s)};
    std::vector<Instant> kept = auth::pruneFailures(failures, now);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].mono, at(5min - 1ns).mono);
    EXPECT_EQ(kept[1].mono, at(1min).mono);
    EXPECT_EQ(kept[2].mono, now.mono);
}

TEST(PruneFailures, AgesOnTheMonotonicReading) {
    FakeClock clock;
    Instant failure = clock.now();
    clock.moveWall(-1h);  // the wall clock is set back: the failure is still 4 minutes old
    clock.advance(4min);
    EXPECT_EQ(auth::pruneFailures({failure}, clock.now()).size(), 1u);
    // With the wall moved forward and one more monotonic minute, the failure is exactly 5 min old
    // and is dropped.
    clock.moveWall(2h);
    clock.advance(1min);
    EXPECT_TRUE(auth::pruneFailures({failure}, clock.now()).empty());
}

TEST(LoginThrottle, RefusesAtFiveFailuresUntilTheOldestAgesOut) {
    TestApp t;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(auth::loginRateLimited(t.app, "10.0.0.5")) << i;
        auth::recordLoginFailure(t.app, "10.0.0.5");
        // Failures land at 0, 10, 20, 30 and 40 s, which leaves the clock at 50 s.
        t.clock.advance(10s);
    }
    EXPECT_TRUE(auth::loginRateLimited(t.app, "10.0.0.5"));
    EXPECT_FALSE(auth::loginRateLimited(t.app, "10.0.0.6"));
    // The first failure was 50 s ago; refused attempts add nothing, so waiting ends the refusal.
    t.clock.advance(250s - 1ns);
    EXPECT_TRUE(auth::loginRateLimited(t.app, "10.0.0.5"));
    // At 300 s the first failure is exactly 5 min old and is pruned, leaving four.
    t.clock.advance(1ns);
    EXPECT_FALSE(auth::loginRateLimited(t.app, "10.0.0.5"));
    auth::recordLoginFailure(t.app, "10.0.0.5");
    EXPECT_TRUE(auth::loginRateLimited(t.app, "10.0.0.5"));
    // At 310 s the failure from 10 s ages out, so the count is back to four.
    t.clock.advance(10s);
    EXPECT_FALSE(auth::loginRateLimited(t.app, "10.0.0.5"));
}

TEST(LoginThrottle, ClearingForgetsTheAddress) {
    TestApp t;
    for (int i = 0; i < 4; ++i) auth::recordLoginFailure(t.app, "10.0.0.5");
    auth::recordLoginFailure(t.app, "10.0.0.6");
    auth::clearLoginFailures(t.app, "10.0.0.5");
    EXPECT_FALSE(t.app.loginFails.contains("10.0.0.5"));
    EXPECT_EQ(t.app.loginFails.at("10.0.0.6").size(), 1u);
    // Four new failures are below the limit on their own; had clearing kept the old four, there
    // would be eight.
    for (int i = 0; i < 4; ++i) auth::recordLoginFailure(t.app, "10.0.0.5");
    EXPECT_FALSE(auth::loginRateLimited(t.app, "10.0.0.5"));
}

}  // namespace
