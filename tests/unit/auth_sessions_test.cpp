/*
 * Exercises session issuing, lookup and the authentication gate against a TestApp whose clock and
 * random source are fakes. The issue helper creates a session through issueSession, then reads its
 * id from the Set-Cookie header and its CSRF token from the JSON body. withCookie presents an id
 * back as the palisor_session cookie. Expiry tests move the fake clock's monotonic and wall
 * readings separately. Gate tests wrap the note handler so each case records whether the request
 * got through and which session was attached.
 */
#include "auth/sessions.h"

#include <gtest/gtest.h>

#include "auth/gate.h"
#include "auth/session_cookie.h"
#include "auth_test_support.h"

namespace {

using namespace std::chrono_literals;

// Issues a session and gives its id and CSRF token.
struct Issued {
    // Both are 43-character tokens as issueSession hands them out; csrf is read from the response
    // body, not from the session store.
    std::string id, csrf;
};

Issued issue(TestApp& t, const char* username = "admin") {
    http::Response w;
    auth::issueSession(t.app, w, username, 200);
    std::string body = w.body;
    // The key text "csrf_token":" is 14 characters long, so at lands on the first character of the
    // token, and the next 43 characters are the token itself.
    std::size_t at = body.find("\"csrf_token\":\"") + 14;
    return Issued{sessionCookieOf(w), body.substr(at, 43)};
}

http::Request withCookie(const char* method, const char* path, const std::string& cookie) {
    http::Request r = makeRequest(method, path);
    r.headers.add("Cookie", "palisor_session=" + cookie);
    return r;
}

TEST(IssueSession, WritesCookieAndBody) {
    TestApp t;
    http::Response w;
    // 201 rather than 200 checks that the status passed in is written as given.
    auth::issueSession(t.app, w, "admin", 201);
    EXPECT_EQ(w.status, 201);
    ASSERT_EQ(t.app.sessions.size(), 1u);
    const auto& [id, session] = *t.app.sessions.begin();
    EXPECT_EQ(id.size(), 43u);
    EXPECT_EQ(session.Username, "admin");
    EXPECT_EQ(session.CSRFToken.size(), 43u);
    EXPECT_NE(session.CSRFToken, id);
    // Expiry is 12 hours after issue on the monotonic reading; 12 h is 43200 s, which is the
    // Max-Age in the cookie below.
    EXPECT_EQ(session.ExpiresAt.mono, t.clock.now().mono + 12h);
    EXPECT_EQ(w.headers.all("Set-Cookie").size(), 1u);
    // The whole header is compared, so attribute order and spacing are part of what is checked.
    EXPECT_EQ(w.headers.get("Set-Cookie"), "palisor_session=" + id +
                                                "; Path=/; Expires=Sun, 17 May 2026 21:03:41 GMT; Max-Age=43200; "
                                                "HttpOnly; SameSite=Strict");
    EXPECT_EQ(w.headers.get("Cache-Control"), "no-store");
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(w.body, "{\"csrf_token\":\"" + session.CSRFToken + "\",\"username\":\"admin\"}\n");
}

TEST(IssueSession, KeepsEarlierCookiesAndHonoursCookieSecure) {
    TestApp t;
    t.app.config.CookieSecure = true;
    http::Response w;
    // A cookie set earlier must survive, so issueSession has to append to Set-Cookie rather than
    // replace it.
    w.headers.add("Set-Cookie", "other=1");
    auth::issueSession(t.app, w, "admin", 200);
    auto cookies = w.headers.all("Set-Cookie");
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0], "other=1");
    // Secure appears between HttpOnly and SameSite only when CookieSecure is set.
    EXPECT_TRUE(cookies[1].ends_with("; Max-Age=43200; HttpOnly; Secure; SameSite=Strict")) << cookies[1];
}

TEST(IssueSession, StoresNothingWhenTokensCannotBeDrawn) {
    // 0 fails every draw and 1 lets one draw succeed before failing the next, so a failure on
    // either of the two tokens is covered; both leave a 500, no cookie and an empty store.
    for (int failFrom : {0, 1}) {
        TestApp t;
        t.random.failFromDraw = failFrom;
        http::Response w;
        auth::issueSession(t.app, w, "admin", 200);
        EXPECT_EQ(w.status, 500);
        EXPECT_EQ(w.body, "{\"error\":\"could not create session\"}\n");
        EXPECT_FALSE(w.headers.has("Set-Cookie"));
        EXPECT_TRUE(t.app.sessions.empty());
    }
}

// Sessions are issued at 0 h, 6 h and 12 h plus 1 ns; the first expired at 12 h and was never
// looked up, so only issuing the third can have removed it.
TEST(IssueSession, RemovesExpiredSessions) {
    TestApp t;
    Issued old = issue(t);
    t.clock.advance(6h);
    Issued middle = issue(t);
    t.clock.advance(6h + 1ns);  // the first is now expired, never presented again
    Issued fresh = issue(t);
    EXPECT_FALSE(t.app.sessions.contains(old.id));
    EXPECT_TRUE(t.app.sessions.contains(middle.id));
    EXPECT_TRUE(t.app.sessions.contains(fresh.id));
}

TEST(ClearSessionCookie, ExactForms) {
    http::Response w;
    auth::clearSessionCookie(w, false);
    auth::clearSessionCookie(w, true);
    auto cookies = w.headers.all("Set-Cookie");
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0], "palisor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(cookies[1], "palisor_session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
}

TEST(HttpDate, ImfFixdate) {
    using std::chrono::seconds;
    using std::chrono::system_clock;
    // Each result follows the fixed IMF-fixdate layout: weekday, two-digit day, month name, year,
    // time and the literal GMT.
    EXPECT_EQ(auth::httpDate(system_clock::time_point(seconds(784111777))), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(auth::httpDate(system_clock::time_point(seconds(0))), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(auth::httpDate(system_clock::time_point(seconds(951782400))), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(SessionFromRequest, ValidAtTheExactExpiryInstantNotAfter) {
    TestApp t;
    Issued s = issue(t);
    http::Request r = withCookie("GET", "/api/rules", s.id);
    // At exactly 12 h the expiry instant is reached but not passed, so the session still counts.
    t.clock.advance(12h);
    auto found = auth::sessionFromRequest(t.app, r);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->ID, s.id);
    EXPECT_EQ(found->Session.CSRFToken, s.csrf);
    t.clock.advance(1ns);
    // One nanosecond later the lookup fails and also deletes the entry, which leaves the store
    // empty.
    EXPECT_FALSE(auth::sessionFromRequest(t.app, r).has_value());
    EXPECT_TRUE(t.app.sessions.empty());
}

TEST(SessionFromRequest, ExpiryIgnoresTheWallClock) {
    TestApp t;
    Issued s = issue(t);
    http::Request r = withCookie("GET", "/api/rules", s.id);
    // Only the wall reading moves; the session stays valid because expiry is compared on the
    // monotonic reading.
    t.clock.moveWall(24h);
    EXPECT_TRUE(auth::sessionFromRequest(t.app, r).has_value());
    t.clock.moveWall(-48h);
    // The wall is now 24 h behind, yet 12 h 1 s of monotonic time expires the session.
    t.clock.advance(12h + 1s);
    EXPECT_FALSE(auth::sessionFromRequest(t.app, r).has_value());
}

TEST(SessionFromRequest, FirstSessionCookieWins) {
    TestApp t;
    Issued live = issue(t);
    const std::string stale = "stale-session-id";
    // Only the first palisor_session value found across all Cookie headers is tried. A stale or
    // empty first value fails even when the live id follows, a quoted value is accepted, and the
    // name must match exactly in case and in full.
    struct Case {
        std::vector<std::string> headers;
        bool found;
    } cases[] = {
        {{"palisor_session=" + live.id}, true},
        {{"a=1; palisor_session=" + live.id + "; b=2"}, true},
        {{"palisor_session=\"" + live.id + "\""}, true},
        {{"theme=dark", "palisor_session=" + live.id}, true},
        {{"palisor_session=" + stale + "; palisor_session=" + live.id}, false},
        {{"palisor_session=" + stale, "palisor_session=" + live.id}, false},
        {{"palisor_session=", "palisor_session=" + live.id}, false},
        {{"Palisor_Session=" + live.id}, false},
        {{"x_palisor_session=" + live.id}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        http::Request r = makeRequest("GET", "/api/rules");
        for (const std::string& h : c.headers) r.headers.add("Cookie", h);
        EXPECT_EQ(auth::sessionFromRequest(t.app, r).has_value(), c.found) << ::testing::PrintToString(c.headers);
    }
}

// The gate in front of a handler that notes what it saw.
struct Seen {
    bool reached = false;
    std::optional<AuthenticatedRequest> session;
};

// Records that the gate let the request through, copies the session the gate attached if there is
// one, and answers 200.
http::Task note(Seen* seen, http::Request& r, http::Response& w) {
    seen->reached = true;
    if (const AuthenticatedRequest* s = auth::requestSession(r)) seen->session = *s;
    w.status = 200;
    co_return;
}

TEST(Gate, LetsPublicAndNonApiPathsThrough) {
    TestApp t;
    // Only the exact public API paths and paths outside /api pass without a session. A trailing
    // slash or an extra segment makes them protected, and /api itself counts as outside while
    // /api/ does not.
    struct Case {
        const char* method;
        const char* path;
        bool reached;
    } cases[] = {
        {"GET", "/api/health", true},
        {"GET", "/api/auth/status", true},
        {"POST", "/api/auth/login", true},
        {"POST", "/api/auth/setup", true},
        {"GET", "/", true},
        {"GET", "/app.js", true},
        {"GET", "/api", true},
        {"GET", "/api/auth/status/", false},
        {"GET", "/api/auth/login/x", false},
        {"GET", "/api/healthz", false},
        {"GET", "/api/rules", false},
        {"GET", "/api/no/such/route", false},
        {"GET", "/api/", false},
    };
    for (const Case& c : cases) {
        Seen seen;
        http::Handler gate = authentication(t.app, std::bind_front(&note, &seen));
        http::Request r = makeRequest(c.method, c.path);
        http::Response w = respond(gate, r);
        EXPECT_EQ(seen.reached, c.reached) << c.path;
        // Public paths reach the handler with no session attached.
        EXPECT_FALSE(seen.session.has_value()) << c.path;
        if (c.reached) continue;
        EXPECT_EQ(w.status, 401) << c.path;
        EXPECT_EQ(w.body, "{\"error\":\"sign in required\"}\n") << c.path;
        // A refusal also clears the cookie; CookieSecure is unset here, so the cookie carries no
        // Secure attribute.
        EXPECT_EQ(w.headers.get("Set-Cookie"), "palisor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    }
}

TEST(Gate, RefusesUnknownAndExpiredSessionsWithClearingCookie) {
    TestApp t;
    t.app.config.CookieSecure = true;
    Issued s = issue(t);
    t.clock.advance(12h + 1s);
    // An unknown id and an expired one are refused alike, and the clearing cookie follows
    // CookieSecure.
    for (const std::string& cookie : {std::string("unknown"), s.id}) {
        Seen seen;
        http::Handler gate = authentication(t.app, std::bind_front(&note, &seen));
        http::Request r = withCookie("GET", "/api/rules", cookie);
        http::Response w = respond(gate, r);
        EXPECT_FALSE(seen.reached);
        EXPECT_EQ(w.status, 401);
        EXPECT_EQ(w.headers.get("Set-Cookie"), "palisor_session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
    }
    // The expired session was removed by the refused lookup itself.
    EXPECT_TRUE(t.app.sessions.empty());
}

TEST(Gate, RequiresTheSessionsOwnCsrfTokenForStateChanges) {
    TestApp t;
    Issued mine = issue(t);
    Issued other = issue(t);
    struct Case {
        const char* method;
        std::optional<std::string> csrf;
        bool reached;
    } cases[] = {
        {"GET", std::nullopt, true},
        {"HEAD", std::nullopt, true},
        {"OPTIONS", std::nullopt, true},
        {"POST", mine.csrf, true},
        {"DELETE", mine.csrf, true},
        {"POST", std::nullopt, false},
        {"POST", std::string(), false},
        {"POST", other.csrf, false},
        {"POST", mine.csrf.substr(0, 42), false},
        {"POST", mine.csrf + "x", false},
        {"POST", mine.id, false},
        {"get", std::nullopt, false},
        {"Delete", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Seen seen;
        http::Handler gate = authentication(t.app, std::bind_front(&note, &seen));
        http::Request r = withCookie(c.method, "/api/rules/mutate", mine.id);
        if (c.csrf) r.headers.add("x-csrf-token", *c.csrf);
        http::Response w = respond(gate, r);
        std::string label = std::string(c.method) + " " + c.csrf.value_or("(none)");
        EXPECT_EQ(seen.reached, c.reached) << label;
        if (c.reached) {
            ASSERT_TRUE(seen.session.has_value()) << label;
            EXPECT_EQ(seen.session->ID, mine.id);
            EXPECT_EQ(seen.session->Session.CSRFToken, mine.csrf);
            EXPECT_EQ(seen.session->Session.Username, "admin");
            continue;
        }
        EXPECT_EQ(w.status, 403) << label;
        EXPECT_EQ(w.body, "{\"error\":\"invalid CSRF token\"}\n") << label;
        // A CSRF refusal, unlike a 401, leaves the cookie untouched.
        EXPECT_FALSE(w.headers.has("Set-Cookie")) << label;
    }
    // The refusals left the session as it was.
    EXPECT_TRUE(t.app.sessions.contains(mine.id));
}

TEST(RequestSession, NoneUnlessAttached) {
    http::Request r = makeRequest("GET", "/api/auth/me");
    EXPECT_EQ(auth::requestSession(r), nullptr);
    // Attaching goes through contextWithSession, and its result must be stored back into r.values
    // before requestSession can see the session.
    AuthenticatedRequest session{"id", AuthSession{"admin", "csrf", Instant{}}};
    r.values = auth::contextWithSession(r, session);
    ASSERT_NE(auth::requestSession(r), nullptr);
    EXPECT_EQ(auth::requestSession(r)->ID, "id");
}

}  // namespace
