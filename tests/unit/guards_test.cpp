/*
 * Tests the request guards: the host and origin checks, the securityHeaders wrapper that applies
 * them and sets response headers, and their place in the full route chain. Each wrapper test
 * passes securityHeaders a handler that records whether it ran. A refusal therefore shows as an
 * unset flag together with a status and a plain-text body. Header checks run on refused and passed
 * responses alike. The last test shows the guards answer before any sign-in work starts.
 */
#include "app/guards.h"

#include <gtest/gtest.h>

#include "app/routes.h"
#include "auth_test_support.h"

namespace {

TEST(AllowedHost, AcceptsOwnNamesOnly) {
    TestApp t;
    t.app.config.ListenAddr = "10.1.2.3:8090";
    t.app.config.AllowedHosts = {"console.example", "203.0.113.7"};
    struct Case {
        const char* value;
        bool accepted;
    } cases[] = {
        {"localhost", true},
        {"LocalHost:8090", true},
        {"127.0.0.1:1", true},
        {"127.200.3.4", true},
        {"[::1]:8090", true},
        {"[::1]", true},
        {"::1", true},
        {"[0:0:0:0:0:0:0:1]:80", true},
        {"[::ffff:127.0.0.1]:8090", true},
        {"10.1.2.3", true},
        {"10.1.2.3:1", true},
        {"Console.EXAMPLE", true},
        {"console.example:443", true},
        {"203.0.113.7:8090", true},
        {"", false},
        {"example.com", false},
        {"console.example.evil", false},
        {"localhost.evil", false},
        {"evil@localhost:8090", false},
        {"10.1.2.4:8090", false},
        {"128.0.0.1", false},
        {"127.0.0.01", false},  // not an address literal
        {"[::2]:8090", false},
        {"[::ffff:10.1.2.4]", false},
        {"::127.0.0.1", false},  // IPv4-compatible, not IPv4-mapped
        {"0.0.0.0:8090", false},
        {"[::]:8090", false},
    };
    for (const Case& c : cases) EXPECT_EQ(allowedHost(t.app, c.value), c.accepted) << c.value;
}

// The listen host is matched by its text, not by the address it parses to. Letter case is ignored,
// but writing out a zero group makes the text differ.
TEST(AllowedHost, ComparesTheListenHostAsText) {
    TestApp t;
    t.app.config.ListenAddr = "[2001:db8::5]:8090";
    EXPECT_TRUE(allowedHost(t.app, "[2001:db8::5]:1"));
    EXPECT_TRUE(allowedHost(t.app, "[2001:DB8::5]"));
    EXPECT_FALSE(allowedHost(t.app, "[2001:db8:0::5]:8090"));
}

// A success returns the lower-cased host and port of an http or https origin. IPv6 brackets are
// kept, and userinfo, path, query and fragment are dropped.
TEST(OriginHostPort, ParsesHttpOrigins) {
    struct Case {
        const char* value;
        const char* hostPort;  // null: "invalid origin"
    } cases[] = {
        {"http://localhost:8090", "localhost:8090"},
        {"HTTP://LOCALHOST:8090", "localhost:8090"},
        {"https://Console.Example", "console.example"},
        {"http://[::1]:8090", "[::1]:8090"},
        {"http://user:pw@host.example:81/path?q#f", "host.example:81"},
        {"http://h.example:99999", "h.example:99999"},  // the text is kept, never wrapped
        {"http://h.example:", "h.example:"},
        {"null", nullptr},
        {"", nullptr},
        {"ftp://host.example", nullptr},
        {"http:host.example", nullptr},
        {"http:///path", nullptr},
        {"http://", nullptr},
        {"http://:8090", nullptr},
        {"http://h.example:80a", nullptr},
        {"http://h.example:8:9", nullptr},
        {"http://::1", nullptr},
        {"http://[::1", nullptr},
        {"http://[not-ip]:80", nullptr},
        {"http://a b", nullptr},
        {"http://h.example\r\n", nullptr},
        {"http://h%2eexample", nullptr},
        {"http://h.example/%zz", nullptr},
        {"1http://h.example", nullptr},
    };
    // Any other shape gives "invalid origin": missing slashes or host, a non-numeric or doubled
    // port, an unbracketed or malformed IPv6 host, whitespace, control characters, percent escapes
    // in the host, or bad escapes in the path.
    for (const Case& c : cases) {
        Result<std::string> got = originHostPort(c.value);
        if (c.hostPort) {
            ASSERT_TRUE(got.ok()) << c.value;
            EXPECT_EQ(*got, c.hostPort) << c.value;
        } else {
            ASSERT_FALSE(got.ok()) << c.value << " gave " << *got;
            EXPECT_EQ(got.error().message, "invalid origin") << c.value;
        }
    }
}

// Only host and port are compared, without case, so http and https origins both match. A missing
// port is never filled in with a default, and a name never matches an address.
TEST(AllowedOrigin, ComparesHostAndPortOnly) {
    struct Case {
        const char* origin;
        const char* host;
        bool accepted;
    } cases[] = {
        {"HTTP://LOCALHOST:8090", "localhost:8090", true},
        {"https://localhost:8090", "localhost:8090", true},
        {"http://localhost:8090", "LOCALHOST:8090", true},
        {"http://[::1]:8090", "[::1]:8090", true},
        {"http://localhost:8090", "127.0.0.1:8090", false},
        {"http://127.0.0.1:80", "127.0.0.1", false},
        {"http://127.0.0.1", "127.0.0.1:80", false},
        {"http://localhost:8091", "localhost:8090", false},
        {"null", "localhost:8090", false},
        {"http://localhost:8090", "::1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowedOrigin(c.origin, c.host), c.accepted) << c.origin << " vs " << c.host;
}

const std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

// What the guards did with one request.
struct Outcome {
    http::Response w;
    bool passed = false;
};

// A coroutine handler whose flag pointer is bound with bind_front. It runs only when the guards
// let the request through, and it answers 200 ok.
http::Task recordPass(bool* passed, http::Request&, http::Response& w) {
    *passed = true;
    w.status = 200;
    w.body = "ok";
    co_return;
}

// Wraps recordPass in securityHeaders and runs the request through respond, returning the response
// together with the flag.
Outcome guard(App& a, http::Request& r) {
    Outcome out;
    http::Handler guarded = securityHeaders(a, std::bind_front(&recordPass, &out.passed));
    out.w = respond(guarded, r);
    return out;
}

// Requires exactly one nosniff header, the fixed frame, referrer and policy values, and
// Cache-Control: no-store exactly when noStore is set. No header name may start with
// Access-Control in any letter case.
void expectSecurityHeaders(const http::Response& w, bool noStore, const std::string& label) {
    EXPECT_EQ(w.headers.all("X-Content-Type-Options").size(), 1u) << label;
    EXPECT_EQ(w.headers.get("X-Content-Type-Options"), "nosniff") << label;
    EXPECT_EQ(w.headers.get("X-Frame-Options"), "DENY") << label;
    EXPECT_EQ(w.headers.get("Referrer-Policy"), "no-referrer") << label;
    EXPECT_EQ(w.headers.get("Content-Security-Policy"), kPolicy) << label;
    EXPECT_EQ(w.headers.has("Cache-Control"), noStore) << label;
    if (noStore) {
        EXPECT_EQ(w.headers.get("Cache-Control"), "no-store") << label;
    }
    for (const auto& [name, value] : w.headers.entries())
        EXPECT_FALSE(name.size() >= 14 && http::equalFoldAscii(name.substr(0, 14), "Access-Control")) << label;
}

// Host is checked first, then Origin, then Content-Type, and each refusal has its own status and a
// newline-ended plain-text body. GET, HEAD and OPTIONS skip the Origin check, but method names are
// compared as written, so a lowercase get is checked. An absent or empty Origin passes, and
// Content-Type must be exactly application/json.
TEST(SecurityHeaders, ChecksHostThenOriginThenContentType) {
    struct Case {
        const char* method;
        const char* path;
        const char* host;
        const char* origin;       // null: no header
        const char* contentType;  // null: no header
        int status;               // 0: passed on
        const char* message;
    } cases[] = {
        {"GET", "/", "127.0.0.1:8090", nullptr, nullptr, 0, ""},
        {"GET", "/", "", nullptr, nullptr, 403, "invalid host"},
        {"GET", "/app.js", "evil.example", nullptr, nullptr, 403, "invalid host"},
        {"POST", "/api/auth/login", "evil.example", "http://evil.example", "text/plain", 403, "invalid host"},
        {"GET", "/api/rules", "127.0.0.1:8090", "http://evil.example", nullptr, 0, ""},
        {"HEAD", "/api/rules", "127.0.0.1:8090", "http://evil.example", nullptr, 0, ""},
        {"OPTIONS", "/api/rules", "127.0.0.1:8090", "http://evil.example", nullptr, 0, ""},
        {"POST", "/api/rules", "127.0.0.1:8090", nullptr, "application/json", 0, ""},
        {"POST", "/api/rules", "127.0.0.1:8090", "", "application/json", 0, ""},
        {"POST", "/api/rules", "127.0.0.1:8090", "http://127.0.0.1:8090", "application/json", 0, ""},
        {"POST", "/api/rules", "127.0.0.1:8090", "null", "application/json", 403, "cross-origin request rejected"},
        {"POST", "/api/rules", "127.0.0.1:8090", "http://evil.example", nullptr, 403, "cross-origin request rejected"},
        {"DELETE", "/api/targets/x", "127.0.0.1:8090", nullptr, nullptr, 415, "application/json required"},
        {"POST", "/api/auth/logout", "127.0.0.1:8090", nullptr, nullptr, 415, "application/json required"},
        {"POST", "/api/rules", "127.0.0.1:8090", nullptr, "application/json; charset=utf-8", 415, "application/json required"},
        {"POST", "/api/rules", "127.0.0.1:8090", nullptr, "Application/JSON", 415, "application/json required"},
        {"post", "/api/rules", "127.0.0.1:8090", nullptr, nullptr, 415, "application/json required"},
        {"get", "/api/rules", "127.0.0.1:8090", "http://evil.example", "application/json", 403, "cross-origin request rejected"},
    };
    for (const Case& c : cases) {
        TestApp t;
        http::Request r = makeRequest(c.method, c.path);
        r.host = c.host;
        if (c.origin) r.headers.add("Origin", c.origin);
        // The lowercase name still satisfies the content-type check in the passing rows, so the
        // lookup ignores name case.
        if (c.contentType) r.headers.add("content-type", c.contentType);
        Outcome out = guard(t.app, r);
        std::string label = std::string(c.method) + " " + c.path + " host=" + c.host;
        // Security headers are expected on refusals too, and the /api/ prefix alone decides
        // no-store.
        expectSecurityHeaders(out.w, std::string_view(c.path).starts_with("/api/"), label);
        if (c.status == 0) {
            EXPECT_TRUE(out.passed) << label;
            EXPECT_EQ(out.w.status, 200) << label;
            continue;
        }
        EXPECT_FALSE(out.passed) << label;
        EXPECT_EQ(out.w.status, c.status) << label;
        EXPECT_EQ(out.w.body, std::string(c.message) + "\n") << label;
        EXPECT_EQ(out.w.headers.get("Content-Type"), "text/plain; charset=utf-8") << label;
    }
}

// The prefix needs its trailing slash, so /api and /apix get no Cache-Control.
TEST(SecurityHeaders, NoStoreOnlyUnderApiSlash) {
    for (const char* path : {"/", "/api", "/apix", "/app.js"}) {
        TestApp t;
        http::Request r = makeRequest("GET", path);
        expectSecurityHeaders(guard(t.app, r).w, false, path);
    }
    for (const char* path : {"/api/", "/api/health", "/api/nothing/here"}) {
        TestApp t;
        http::Request r = makeRequest("GET", path);
        expectSecurityHeaders(guard(t.app, r).w, true, path);
    }
}

// The wrapper replaces a header already in the response instead of adding a second one. runTask is
// used so the response can be seeded first.
TEST(SecurityHeaders, ReplaceEarlierValues) {
    TestApp t;
    http::Request r = makeRequest("GET", "/");
    http::Response w;
    w.headers.add("X-Frame-Options", "SAMEORIGIN");
    bool passed = false;
    http::Handler guarded = securityHeaders(t.app, std::bind_front(&recordPass, &passed));
    runTask(guarded(r, w));
    EXPECT_EQ(w.headers.all("X-Frame-Options").size(), 1u);
    EXPECT_EQ(w.headers.get("X-Frame-Options"), "DENY");
}

// The whole chain: the guards answer before the gate looks for a session, and a refused
// sign-in is not counted.
TEST(RequestChain, GuardsRunBeforeTheGate) {
    TestApp t;
    // With a name and hash configured, a login that reached its handler would call the hasher, so
    // verifyCalls staying 0 shows it never did.
    t.app.config.AdminUsername = "admin";
    t.app.config.PasswordHash = FakeHasher::hashOf("correct horse battery");
    http::Handler chain = routes(t.app);

    // A logout without a JSON content type gets 415 before any cookie is set.
    http::Request logout = makeRequest("POST", "/api/auth/logout");
    http::Response w = respond(chain, logout);
    EXPECT_EQ(w.status, 415);
    EXPECT_FALSE(w.headers.has("Set-Cookie"));

    http::Request login = makeRequest("POST", "/api/auth/login", R"({"username":"admin","password":"wrong"})");
    login.headers.set("Origin", "http://evil.example");
    w = respond(chain, login);
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(w.body, "cross-origin request rejected\n");
    // The refused login adds no failure record, so cross-origin attempts never count toward
    // sign-in failures.
    EXPECT_TRUE(t.app.loginFails.empty());
    EXPECT_EQ(t.hasher->verifyCalls, 0);

    http::Request rules = makeRequest("GET", "/api/rules");
    rules.host = "evil.example";
    w = respond(chain, rules);
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(w.body, "invalid host\n");
}

}  // namespace
