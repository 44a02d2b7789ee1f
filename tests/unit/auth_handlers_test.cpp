/*
 * Drives the setup, login, status, me and logout handlers through TestApp, whose fake hasher, fake
 * random source and recorded config saves make outcomes observable. After each request a test can
 * check status, exact body, cookies, stored config, sessions and the failure count for the client
 * address. The table tests fix the order in which refusals are checked, because each case is built
 * so that an earlier check would give a different answer. Setup and login share one failure count
 * per address, and a successful setup or login clears it.
 */
#include "auth/auth_handlers.h"

#include <gtest/gtest.h>

#include "auth/password_rule.h"
#include "auth/sessions.h"
#include "auth/throttle.h"
#include "auth/tokens.h"
#include "auth_test_support.h"

namespace {

using namespace std::chrono_literals;

const std::string kPassword = "correct horse battery";
// Failure counts are keyed by this address without a port. Requests built by makeRequest count
// against it, which every failuresAfter check relies on.
const std::string kIP = "10.0.0.5";

// message is pasted in unescaped, so callers pass JSON-escaped text such as \\\"role\\\". The
// trailing line feed matches how the handlers end each body.
std::string errorBody(const std::string& message) { return "{\"error\":\"" + message + "\"}\n"; }

// A fresh state with no account and a setup token whose hash is stored.
struct Fresh : TestApp {
    std::string token;
    Fresh() {
        Result<std::string> made = prepareBootstrap(app);
        token = *made;
        // Dropping the bootstrap save leaves a test seeing only the saves its own requests cause.
        saved.clear();
    }
    // Values are spliced in unescaped, so a username may carry JSON escapes such as \\t that the
    // handler decodes, and must not contain a bare quote.
    std::string setupBody(const std::string& username = "admin", const std::string& password = kPassword) const {
        return "{\"username\":\"" + username + "\",\"password\":\"" + password + "\",\"setup_token\":\"" + token + "\"}";
    }
};

// A state with an account (password kPassword under the fake hasher).
struct WithAccount : TestApp {
    WithAccount() {
        app.config.AdminUsername = "admin";
        // Stores the fake hasher's hash of kPassword, so only that password verifies.
        app.config.PasswordHash = FakeHasher::hashOf(kPassword);
    }
};

void failFiveTimes(App& a, const std::string& ip) {
    // Five failures reach the throttle, as the 429 cases show.
    for (int i = 0; i < 5; ++i) auth::recordLoginFailure(a, ip);
}

std::size_t failuresOf(const App& a, const std::string& ip) {
    // An address with no entry counts as zero failures.
    auto it = a.loginFails.find(ip);
    return it == a.loginFails.end() ? 0 : it->second.size();
}

TEST(PrepareBootstrap, MakesAndSavesANewTokenWhileNoAccountExists) {
    TestApp t;
    // A hash left from an earlier start must be replaced while no account exists.
    t.app.config.SetupTokenHash = auth::tokenHash("token-of-an-earlier-start");
    Result<std::string> first = prepareBootstrap(t.app);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->size(), 43u);
    EXPECT_EQ(t.app.config.SetupTokenHash, auth::tokenHash(*first));
    ASSERT_EQ(t.saved.size(), 1u);
    EXPECT_EQ(t.saved[0].SetupTokenHash, auth::tokenHash(*first));

    // A second call rotates the token, so the first one stops matching the stored hash.
    Result<std::string> second = prepareBootstrap(t.app);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(auth::tokenMatches(*first, t.app.config.SetupTokenHash));
}

TEST(PrepareBootstrap, LeavesAnExistingAccountAlone) {
    WithAccount t;
    t.app.config.SetupTokenHash = "left-over";
    Result<std::string> token = prepareBootstrap(t.app);
    ASSERT_TRUE(token.ok());
    // Success with an empty token means nothing was generated, and nothing is saved.
    EXPECT_EQ(*token, "");
    EXPECT_EQ(t.app.config.SetupTokenHash, "left-over");
    EXPECT_TRUE(t.saved.empty());
}

TEST(PrepareBootstrap, Failures) {
    TestApp t;
    t.app.config.SetupTokenHash = "earlier";
    // Failing from the first draw makes token generation fail. The message is the context wrapped
    // around the cause, as "context: cause".
    t.random.failFromDraw = 0;
    Result<std::string> token = prepareBootstrap(t.app);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().message, "generate initial setup token: entropy exhausted");

    // -1 turns draw failures off, so this time the save is what fails, and the in-memory hash must
    // stay the earlier one.
    t.random.failFromDraw = -1;
    t.saveError = Error{"open config: permission denied"};
    token = prepareBootstrap(t.app);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().message, "save initial setup token hash: open config: permission denied");
    EXPECT_EQ(t.app.config.SetupTokenHash, "earlier");
}

TEST(AuthStatus, ReportsWhetherSetupIsRequired) {
    Fresh fresh;
    http::Request r = makeRequest("GET", "/api/auth/status");
    http::Response w = respond(handleAuthStatus, fresh.app, r);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "{\"setup_required\":true}\n");
    EXPECT_EQ(w.headers.get("Cache-Control"), "no-store");

    WithAccount t;
    w = respond(handleAuthStatus, t.app, r);
    EXPECT_EQ(w.body, "{\"setup_required\":false}\n");

    http::Request post = makeRequest("POST", "/api/auth/status", "{}");
    w = respond(handleAuthStatus, t.app, post);
    EXPECT_EQ(w.status, 405);
    EXPECT_EQ(w.headers.get("Allow"), "GET, POST, DELETE");
}

// The minimum is counted in code points and the maximum in bytes. Eleven a's plus one two-byte
// sequence make 12 code points in 13 bytes and pass. The 22-byte case has only 11 code points and
// fails.
TEST(ValidatePassword, CountsCodePointsAndBytes) {
    struct Case {
        std::string password;
        const char* error;  // null: accepted
    } cases[] = {
        {std::string(11, 'a'), "password must be at least 12 characters"},
        {std::string(12, 'a'), nullptr},
        {"\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92"
         "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92"
         "\xf0\x9f\x94\x92" "\xf0\x9f\x94\x92", nullptr},  // 12 code points, 48 bytes
        {std::string(11, 'a') + "\xc3\xa9", nullptr},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "password must be at least 12 characters"},  // 22 bytes, 11 code points
        {std::string(72, 'a'), nullptr},
        {std::string(73, 'a'), "password must be no more than 72 bytes"},
        {std::string(37, 'a') + std::string(18, '\xff') + std::string(18, 'b'), "password must be no more than 72 bytes"},
        {"", "password must be at least 12 characters"},
    };
    // The case with 37 + 18 + 18 = 73 bytes fails on its byte count, even though each of its
    // invalid bytes counts as one code point.
    for (const Case& c : cases) {
        Status s = auth::validatePassword(c.password);
        if (!c.error) {
            EXPECT_FALSE(s.has_value()) << c.password;
        } else {
            ASSERT_TRUE(s.has_value()) << c.password;
            EXPECT_EQ(s->message, c.error) << c.password;
        }
    }
}

// Each case passes every check before the one it targets, so the expected answers pin the order:
// method, JSON, username, password rule, throttle, existing account, then token. Hashing comes
// last, after a good token.
TEST(AuthSetup, RefusalsInOrder) {
    struct Case {
        const char* label;
        std::function<void(Fresh&)> prepare;
        std::function<http::Request(const Fresh&)> request;
        int status;
        std::string body;
        std::size_t failuresAfter;  // for kIP
    } cases[] = {
        {"wrong method", nullptr, [](const Fresh&) { return makeRequest("GET", "/api/auth/setup"); }, 405,
         "method not allowed\n", 0},
        {"empty body", nullptr, [](const Fresh&) { return makeRequest("POST", "/api/auth/setup"); }, 400,
         errorBody("invalid JSON: EOF"), 0},
        {"unknown member", nullptr,
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", R"({"username":"admin","role":"x","setup_token":")" + f.token + "\"}"); },
         400, errorBody("invalid JSON: json: unknown field \\\"role\\\""), 0},
        {"short name after trimming", nullptr,
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody(" ad\\t", kPassword)); }, 400,
         errorBody("username must be 3-64 letters, numbers, dots, underscores, or hyphens"), 0},
        {"name with a blank inside", nullptr,
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody("ad min", kPassword)); }, 400,
         errorBody("username must be 3-64 letters, numbers, dots, underscores, or hyphens"), 0},
        {"short password", nullptr,
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody("admin", "elevenchars")); }, 400,
         errorBody("password must be at least 12 characters"), 0},
        {"long password", nullptr,
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody("admin", std::string(73, 'p'))); }, 400,
         errorBody("password must be no more than 72 bytes"), 0},
        {"invalid name with account and throttled", [](Fresh& f) {
             // With an account present and the address throttled, an invalid name still gets 400,
             // so name validation runs before both of those checks.
             f.app.config.AdminUsername = "root";
             failFiveTimes(f.app, kIP);
         },
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody("x", kPassword)); }, 400,
         errorBody("username must be 3-64 letters, numbers, dots, underscores, or hyphens"), 5},
        {"throttled", [](Fresh& f) { failFiveTimes(f.app, kIP); },
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody()); }, 429,
         errorBody("too many failed attempts; try again in five minutes"), 5},
        {"account exists, any token", [](Fresh& f) { f.app.config.AdminUsername = "root"; },
         [](const Fresh&) { return makeRequest("POST", "/api/auth/setup", R"({"username":"admin","password":"correct horse battery","setup_token":"wrong"})"); },
         409, errorBody("administrator is already configured"), 0},
        {"wrong token", nullptr,
         [](const Fresh&) { return makeRequest("POST", "/api/auth/setup", R"({"username":"admin","password":"correct horse battery","setup_token":"wrong"})"); },
         403, errorBody("invalid setup token"), 1},
        {"token with a blank", nullptr,
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", R"({"username":"admin","password":"correct horse battery","setup_token":" )" + f.token + "\"}"); },
         403, errorBody("invalid setup token"), 1},
        {"hashing fails", [](Fresh& f) { f.hasher->failHashing = true; },
         [](const Fresh& f) { return makeRequest("POST", "/api/auth/setup", f.setupBody()); }, 500,
         errorBody("could not secure password"), 0},
    };
    // A fresh state per case keeps one case's failures, sessions and saves from reaching the next.
    for (const Case& c : cases) {
        Fresh f;
        if (c.prepare) c.prepare(f);
        // Snapshot used to show that a refusal changes no stored setting.
        Config before = f.app.config;
        // Built after prepare, so the request carries the token of this case's own state.
        http::Request r = c.request(f);
        http::Response w = respond(handleAuthSetup, f.app, r);
        EXPECT_EQ(w.status, c.status) << c.label;
        // Bodies must match exactly. The short-name case shows that trimming comes before the
        // length check: " ad" plus a JSON tab becomes the two-letter "ad".
        EXPECT_EQ(w.body, c.body) << c.label;
        // No refusal may sign the client in, record a save or open a session.
        EXPECT_FALSE(w.headers.has("Set-Cookie")) << c.label;
        // Only the two wrong-token cases add a failure. The token is not trimmed, so a leading
        // blank makes it wrong, while an existing account answers 409 for any token without
        // counting a failure.
        EXPECT_EQ(failuresOf(f.app, kIP), c.failuresAfter) << c.label;
        EXPECT_EQ(f.app.config.AdminUsername, before.AdminUsername) << c.label;
        EXPECT_EQ(f.app.config.SetupTokenHash, before.SetupTokenHash) << c.label;
        EXPECT_TRUE(f.saved.empty()) << c.label;
        EXPECT_TRUE(f.app.sessions.empty()) << c.label;
    }
}

TEST(AuthSetup, CreatesTheAccountAndSignsIn) {
    Fresh f;
    auth::recordLoginFailure(f.app, kIP);
    http::Request r = makeRequest("POST", "/api/auth/setup", f.setupBody(" admin\\u00a0", kPassword));
    http::Response w = respond(handleAuthSetup, f.app, r);
    ASSERT_EQ(w.status, 201) << w.body;
    ASSERT_EQ(f.app.sessions.size(), 1u);
    const auto& [id, session] = *f.app.sessions.begin();
    // The cookie carries the session id, which is the key in the sessions map.
    EXPECT_EQ(sessionCookieOf(w), id);
    EXPECT_EQ(session.Username, "admin");
    EXPECT_EQ(w.body, "{\"csrf_token\":\"" + session.CSRFToken + "\",\"username\":\"admin\"}\n");
    ASSERT_EQ(f.saved.size(), 1u);
    EXPECT_EQ(f.saved[0].AdminUsername, "admin");
    EXPECT_EQ(f.saved[0].PasswordHash, FakeHasher::hashOf(kPassword));
    // Completing setup clears the token hash in the saved config and in memory, which is why the
    // same body later gets 409.
    EXPECT_EQ(f.saved[0].SetupTokenHash, "");
    EXPECT_EQ(f.app.config.SetupTokenHash, "");
    // The earlier failure from this address is cleared by success.
    EXPECT_EQ(failuresOf(f.app, kIP), 0u);

    // The token was good for one use.
    http::Request again = makeRequest("POST", "/api/auth/setup", f.setupBody());
    EXPECT_EQ(respond(handleAuthSetup, f.app, again).status, 409);
}

TEST(AuthSetup, FailedSaveRestoresEverythingAndKeepsTheToken) {
    Fresh f;
    f.saveError = Error{"disk full"};
    Config before = f.app.config;
    http::Request r = makeRequest("POST", "/api/auth/setup", f.setupBody());
    http::Response w = respond(handleAuthSetup, f.app, r);
    // When saving fails, the in-memory config is put back and no session opens. Status still asks
    // for setup, and the same token works once saving succeeds.
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, errorBody("could not save administrator account"));
    EXPECT_EQ(f.app.config.AdminUsername, before.AdminUsername);
    EXPECT_EQ(f.app.config.PasswordHash, before.PasswordHash);
    EXPECT_EQ(f.app.config.SetupTokenHash, before.SetupTokenHash);
    EXPECT_TRUE(f.app.sessions.empty());

    http::Request status = makeRequest("GET", "/api/auth/status");
    EXPECT_EQ(respond(handleAuthStatus, f.app, status).body, "{\"setup_required\":true}\n");

    f.saveError.reset();
    http::Request retry = makeRequest("POST", "/api/auth/setup", f.setupBody());
    EXPECT_EQ(respond(handleAuthSetup, f.app, retry).status, 201);
}

TEST(AuthSetup, OfTwoConcurrentSetupsOneWins) {
    Fresh f;
    std::vector<http::Request> requests;
    requests.push_back(makeRequest("POST", "/api/auth/setup", f.setupBody("first", kPassword)));
    requests.push_back(makeRequest("POST", "/api/auth/setup", f.setupBody("second", kPassword)));
    // respondTogether lets both requests pass the early checks and hash before either stores, as
    // the two hash calls show. The loser is caught by a second check after hashing and gets its
    // own message, not the already-configured one.
    std::vector<http::Response> answers = respondTogether(handleAuthSetup, f.app, requests);
    EXPECT_EQ(f.hasher->hashCalls, 2);  // both passed the first test before either stored
    EXPECT_EQ(answers[0].status, 201);
    EXPECT_EQ(answers[1].status, 409);
    EXPECT_EQ(answers[1].body, errorBody("setup token is no longer valid"));
    EXPECT_EQ(f.app.config.AdminUsername, "first");
    EXPECT_EQ(f.saved.size(), 1u);
    // The losing request is not counted as a failure.
    EXPECT_EQ(failuresOf(f.app, kIP), 0u);
}

TEST(AuthSetup, SessionFailureAfterTheAccountIsSaved) {
    Fresh f;
    // Fresh already drew for its token, so the next draw fails. Here that is the session's draw,
    // made after the account is saved.
    f.random.failFromDraw = f.random.draws;
    auth::recordLoginFailure(f.app, kIP);
    http::Request r = makeRequest("POST", "/api/auth/setup", f.setupBody());
    http::Response w = respond(handleAuthSetup, f.app, r);
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, errorBody("could not create session"));
    // The account stays saved although the answer is 500, and the earlier failure is still
    // cleared.
    EXPECT_EQ(f.app.config.AdminUsername, "admin");
    EXPECT_EQ(f.saved.size(), 1u);
    EXPECT_EQ(failuresOf(f.app, kIP), 0u);
}

// verifyCalls shows whether the password check ran. The throttle, a missing account or a missing
// hash answers before it. Any other mismatch runs it once and counts one failure, including a name
// that differs only in case or in surrounding blanks. Login compares names exactly, while setup
// trims them.
TEST(AuthLogin, RefusalsInOrder) {
    struct Case {
        const char* label;
        bool account;
        std::function<void(TestApp&)> prepare;
        http::Request request;
        int status;
        std::string body;
        std::size_t failuresAfter;
        int verifyCalls;
    } cases[] = {
        {"wrong method", true, nullptr, makeRequest("GET", "/api/auth/login"), 405, "method not allowed\n", 0, 0},
        {"setup token member", true, nullptr,
         makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"x","setup_token":"t"})"), 400,
         errorBody("invalid JSON: json: unknown field \\\"setup_token\\\""), 0, 0},
        {"two values", true, nullptr, makeRequest("POST", "/api/auth/login", R"({} {})"), 400,
         errorBody("request must contain exactly one JSON value"), 0, 0},
        {"throttled, right password", true, [](TestApp& t) { failFiveTimes(t.app, kIP); },
         makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})"), 429,
         errorBody("too many failed attempts; try again in five minutes"), 5, 0},
        {"no account", false, nullptr,
         makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})"), 409,
         errorBody("administrator setup is required"), 0, 0},
        {"name without hash", false, [](TestApp& t) { t.app.config.AdminUsername = "admin"; },
         makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})"), 409,
         errorBody("administrator setup is required"), 0, 0},
        {"wrong password", true, nullptr,
         makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"wrong horse battery"})"), 401,
         errorBody("invalid username or password"), 1, 1},
        {"name in other case", true, nullptr,
         makeRequest("POST", "/api/auth/login", R"({"username":"Admin","password":"correct horse battery"})"), 401,
         errorBody("invalid username or password"), 1, 1},
        {"name with blanks", true, nullptr,
         makeRequest("POST", "/api/auth/login", R"({"username":" admin ","password":"correct horse battery"})"), 401,
         errorBody("invalid username or password"), 1, 1},
        {"unusable stored hash", true, [](TestApp& t) { t.app.config.PasswordHash = "not a hash"; },
         makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})"), 401,
         errorBody("invalid username or password"), 1, 1},
    };
    for (Case& c : cases) {
        TestApp t;
        // account decides whether a complete account is stored before prepare adjusts it.
        if (c.account) {
            t.app.config.AdminUsername = "admin";
            t.app.config.PasswordHash = FakeHasher::hashOf(kPassword);
        }
        if (c.prepare) c.prepare(t);
        http::Response w = respond(handleAuthLogin, t.app, c.request);
        EXPECT_EQ(w.status, c.status) << c.label;
        EXPECT_EQ(w.body, c.body) << c.label;
        EXPECT_FALSE(w.headers.has("Set-Cookie")) << c.label;
        EXPECT_EQ(failuresOf(t.app, kIP), c.failuresAfter) << c.label;
        EXPECT_EQ(t.hasher->verifyCalls, c.verifyCalls) << c.label;
        EXPECT_TRUE(t.app.sessions.empty()) << c.label;
    }
}

TEST(AuthLogin, SuccessClearsFailuresAndIssuesASession) {
    WithAccount t;
    // Four failures stay below the throttle, so this login is still checked.
    for (int i = 0; i < 4; ++i) auth::recordLoginFailure(t.app, kIP);
    http::Request r = makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})");
    http::Response w = respond(handleAuthLogin, t.app, r);
    ASSERT_EQ(w.status, 200);
    EXPECT_EQ(failuresOf(t.app, kIP), 0u);
    EXPECT_EQ(t.app.sessions.size(), 1u);
    EXPECT_EQ(t.app.sessions.begin()->first, sessionCookieOf(w));

    // Two sign-ins, two sessions.
    http::Response second = respond(handleAuthLogin, t.app, r);
    // Each sign-in adds a session, and earlier ones stay.
    EXPECT_EQ(t.app.sessions.size(), 2u);
    EXPECT_NE(sessionCookieOf(second), sessionCookieOf(w));
}

TEST(AuthLogin, FailuresOfSetupAndLoginShareOneCountPerAddress) {
    Fresh f;
    for (int i = 0; i < 5; ++i) {
        http::Request r = makeRequest("POST", "/api/auth/setup", R"({"username":"admin","password":"correct horse battery","setup_token":"wrong"})");
        EXPECT_EQ(respond(handleAuthSetup, f.app, r).status, 403);
    }
    http::Request fromB = makeRequest("POST", "/api/auth/setup", f.setupBody());
    // A different address is not throttled by the five wrong tokens and completes setup.
    fromB.remoteAddr = "10.0.0.6:5000";
    EXPECT_EQ(respond(handleAuthSetup, f.app, fromB).status, 201);
    http::Request fromA = makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})");
    fromA.remoteAddr = "10.0.0.5:61000";  // another source port, same address
    // The five setup failures throttle login too, because the count is per address and ignores the
    // source port.
    EXPECT_EQ(respond(handleAuthLogin, f.app, fromA).status, 429);
    EXPECT_EQ(failuresOf(f.app, "10.0.0.6"), 0u);
}

// Attaches the session straight to the request context, without any cookie. POST requests get an
// empty JSON object as body.
http::Request attached(const char* method, const char* path, const std::string& id, const AuthSession& s) {
    http::Request r = makeRequest(method, path, std::string_view(method) == "POST" ? "{}" : "");
    r.values = auth::contextWithSession(r, AuthenticatedRequest{id, s});
    return r;
}

TEST(AuthMe, AnswersFromTheAttachedSession) {
    TestApp t;
    AuthSession s{"admin", "the-csrf-token", Instant{}};
    http::Request r = attached("GET", "/api/auth/me", "id", s);
    http::Response w = respond(handleAuthMe, t.app, r);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "{\"csrf_token\":\"the-csrf-token\",\"username\":\"admin\"}\n");
    EXPECT_EQ(w.headers.get("Cache-Control"), "no-store");

    // Without an attached session the handler answers 401 and clears no cookie.
    http::Request bare = makeRequest("GET", "/api/auth/me");
    w = respond(handleAuthMe, t.app, bare);
    EXPECT_EQ(w.status, 401);
    EXPECT_EQ(w.body, errorBody("sign in required"));
    EXPECT_FALSE(w.headers.has("Set-Cookie"));

    http::Request post = attached("POST", "/api/auth/me", "id", s);
    EXPECT_EQ(respond(handleAuthMe, t.app, post).status, 405);
}

TEST(AuthLogout, EndsOnlyItsOwnSession) {
    WithAccount t;
    http::Request login = makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})");
    std::string first = sessionCookieOf(respond(handleAuthLogin, t.app, login));
    std::string second = sessionCookieOf(respond(handleAuthLogin, t.app, login));

    // A wrong method must leave the session in place.
    http::Request wrongMethod = attached("GET", "/api/auth/logout", first, t.app.sessions.at(first));
    EXPECT_EQ(respond(handleAuthLogout, t.app, wrongMethod).status, 405);
    EXPECT_TRUE(t.app.sessions.contains(first));

    http::Request r = attached("POST", "/api/auth/logout", first, t.app.sessions.at(first));
    http::Response w = respond(handleAuthLogout, t.app, r);
    EXPECT_EQ(w.status, 204);
    EXPECT_EQ(w.body, "");
    // Max-Age=0 tells the browser to drop the cookie at once.
    EXPECT_EQ(w.headers.get("Set-Cookie"), "palisor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_FALSE(t.app.sessions.contains(first));
    // Only the requesting session ends; the other sign-in stays valid.
    EXPECT_TRUE(t.app.sessions.contains(second));

    http::Request bare = makeRequest("POST", "/api/auth/logout", "{}");
    w = respond(handleAuthLogout, t.app, bare);
    EXPECT_EQ(w.status, 401);
    EXPECT_FALSE(w.headers.has("Set-Cookie"));
}

// Nothing secret leaves through an answer or the log.
TEST(AuthSecrets, NeverInAnswersOrLog) {
    Fresh f;
    // The raw setup token, its stored hash, the password and the password's stored hash.
    std::vector<std::string> secrets = {f.token, f.app.config.SetupTokenHash, kPassword, FakeHasher::hashOf(kPassword)};
    std::vector<http::Response> answers;
    // Standard error is captured across all four requests, and nothing may be logged.
    testing::internal::CaptureStderr();
    http::Request wrongToken = makeRequest("POST", "/api/auth/setup", R"({"username":"admin","password":"correct horse battery","setup_token":"nope"})");
    answers.push_back(respond(handleAuthSetup, f.app, wrongToken));
    http::Request setup = makeRequest("POST", "/api/auth/setup", f.setupBody());
    answers.push_back(respond(handleAuthSetup, f.app, setup));
    http::Request wrong = makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery!"})");
    answers.push_back(respond(handleAuthLogin, f.app, wrong));
    http::Request right = makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"correct horse battery"})");
    answers.push_back(respond(handleAuthLogin, f.app, right));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "");
    for (const http::Response& w : answers) {
        std::string all = w.body;
        // Headers are joined into the searched text, so a secret in a cookie or any other header
        // also fails the test.
        for (const auto& [name, value] : w.headers.entries()) all += name + ": " + value + "\n";
        for (const std::string& secret : secrets) EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
    }
}

}  // namespace
