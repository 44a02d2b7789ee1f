#pragma once
// An application state for fuzz targets: the real route table and guards, with the outside world
// replaced: a fixed clock and random source, a fast password hasher, a program runner that
// starts nothing, and saves that stay in memory and must always hold a valid configuration.
// A signed-in session is ready to use.
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/routes.h"
#include "auth/tokens.h"
#include "config/config.h"
#include "fake_clock.h"
#include "fake_hasher.h"
#include "fake_random.h"
#include "firewall_fake_runner.h"
#include "fuzz_input.h"
#include "fuzz_task.h"
#include "http/static_files.h"

namespace fuzzapp {

inline constexpr const char* kHost = "127.0.0.1:8090";
inline constexpr const char* kSessionID = "fuzz-session-000000000000000000000000000000";
inline constexpr const char* kCSRF = "fuzz-csrf-0000000000000000000000000000000000";
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kSetupToken = "fuzz-setup-token";
inline constexpr const char* kListing =
    "-P INPUT DROP\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n-N web_in\n-A INPUT -i lo -j ACCEPT\n"
    "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n-A web_in -s 10.0.0.0/8 -j DROP\n";

struct FuzzApp {
    FakeClock clock;
    FakeRandom random;
    std::unique_ptr<App> app;
    http::Handler handler;
    int saves = 0;
};

// With `account` the administrator exists and the session is live; without it the service
// waits for its setup with kSetupToken.
inline std::unique_ptr<FuzzApp> make(bool account) {
    auto f = std::make_unique<FuzzApp>();
    Config cfg = defaultConfig();
    cfg.LocalSudo = false;
    auto made = newApp(cfg, "/nonexistent/palisor-fuzz/config.json");
    if (!made) fuzzinput::fail("newApp", made.error().message);
    f->app = std::move(made.value());
    App& a = *f->app;
    a.clock = &f->clock;
    a.random = &f->random;
    a.webFiles = &http::embeddedWebFiles();
    a.hasher = std::make_shared<FakeHasher>();
    // No program runs: each request's commands answer with a small listing, then succeed.
    auto programs = std::make_shared<FakeProgramRunner>();
    programs->reply(0, kListing);
    a.programs = programs;
    FuzzApp* self = f.get();
    a.save = [self](const std::string&, const Config& saved) -> Status {
        ++self->saves;
        // Whatever a request changed, what is saved must load again as it is.
        if (Status s = validateConfig(saved)) fuzzinput::fail("a saved configuration validates", s->message);
        return std::nullopt;
    };
    if (account) {
        a.config.AdminUsername = "admin";
        a.config.PasswordHash = FakeHasher::hashOf(kPassword);
        AuthSession s;
        s.Username = "admin";
        s.CSRFToken = kCSRF;
        s.ExpiresAt = f->clock.now();
        s.ExpiresAt.mono += std::chrono::hours(12);
        s.ExpiresAt.wall += std::chrono::hours(12);
        a.sessions.emplace(kSessionID, s);
    } else {
        a.config.SetupTokenHash = auth::tokenHash(kSetupToken);
    }
    f->handler = routes(a);
    return f;
}

// A request as the console sends it: our host and origin, JSON, the session and its token.
inline http::Request consoleRequest(std::string method, std::string path) {
    http::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.target = r.path;
    r.host = kHost;
    r.remoteAddr = "127.0.0.1:40000";
    r.headers.add("Host", kHost);
    r.headers.add("Origin", std::string("http://") + kHost);
    r.headers.add("Content-Type", "application/json");
    r.headers.add("Cookie", std::string("palisor_session=") + kSessionID);
    r.headers.add("X-CSRF-Token", kCSRF);
    return r;
}

inline http::Response serve(FuzzApp& f, http::Request& r) {
    http::Response w;
    w.status = 0;
    fuzztask::run(f.handler(r, w));
    return w;
}

}  // namespace fuzzapp
