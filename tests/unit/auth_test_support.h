#pragma once
// An application state wired to fakes, and small helpers to send it requests.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "fake_clock.h"
#include "fake_hasher.h"
#include "fake_random.h"
#include "http/message.h"
#include "run_task.h"

struct TestApp {
    FakeClock clock;
    FakeRandom random;
    std::shared_ptr<FakeHasher> hasher = std::make_shared<FakeHasher>();
    std::vector<Config> saved;        // every configuration written, in order
    std::optional<Error> saveError;   // when set, every save fails with it
    App app;

    TestApp() {
        app.config.ListenAddr = "127.0.0.1:8090";
        app.configPath = "palisor-test-config.json";
        app.clock = &clock;
        app.random = &random;
        app.hasher = hasher;
        app.save = [this](const std::string&, const Config& cfg) -> Status {
            if (saveError) return *saveError;
            saved.push_back(cfg);
            return std::nullopt;
        };
    }
};

// A request as the transport hands it over: host accepted by default, peer 10.0.0.5.
inline http::Request makeRequest(std::string method, std::string path, std::string body = "") {
    http::Request r;
    r.method = std::move(method);
    r.target = path;
    r.path = std::move(path);
    r.host = "127.0.0.1:8090";
    r.remoteAddr = "10.0.0.5:40001";
    if (!body.empty()) r.headers.set("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
}

inline http::Response respond(const http::Handler& handler, http::Request& r) {
    http::Response w;
    runTask(handler(r, w));
    return w;
}

using AppHandlerFn = http::Task (*)(App&, http::Request&, http::Response&);

inline http::Response respond(AppHandlerFn handler, App& a, http::Request& r) {
    http::Response w;
    runTask(handler(a, r, w));
    return w;
}

// Runs several handlers on one thread at once; they interleave wherever they suspend.
inline std::vector<http::Response> respondTogether(AppHandlerFn handler, App& a, std::vector<http::Request>& requests) {
    boost::asio::io_context io;
    std::vector<http::Response> answers(requests.size());
    std::exception_ptr failure;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        http::Task task = handler(a, requests[i], answers[i]);
        boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
            if (e) failure = e;
        });
    }
    io.run();
    if (failure) std::rethrow_exception(failure);
    return answers;
}

// The value of the palisor_session cookie an answer sets, or empty.
inline std::string sessionCookieOf(const http::Response& w) {
    for (std::string_view c : w.headers.all("Set-Cookie")) {
        if (!c.starts_with("palisor_session=")) continue;
        c.remove_prefix(16);
        return std::string(c.substr(0, c.find(';')));
    }
    return {};
}
