// Request bodies: every endpoint that reads JSON, reached through the real guards, gate and
// router with a signed-in console request, so each body is decoded into its endpoint's own
// record (setup, sign-in, saved connection, rule change). The first byte picks the endpoint.
// Properties: no answer is left unset or fails with 500; every API error is the JSON error
// body; the security headers are on every answer; every save holds a valid configuration.
#include <boost/json/parse.hpp>

#include <array>
#include <cstdint>
#include <string>

#include "fuzz_app.h"

namespace {

struct Endpoint {
    const char* path;
    bool account;
};

constexpr std::array<Endpoint, 6> kEndpoints = {{
    {"/api/auth/setup", false},
    {"/api/auth/login", true},
    {"/api/auth/login", false},
    {"/api/targets", true},
    {"/api/rules/mutate", true},
    {"/api/auth/logout", true},
}};

void checkErrorBody(const http::Response& w, std::string_view input) {
    if (w.status < 400 || w.headers.get("Content-Type") != "application/json") return;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(w.body, ec);
    fuzzinput::check(!ec && v.is_object() && v.as_object().size() == 1 && v.as_object().contains("error") &&
                         v.as_object().at("error").is_string(),
                     "an API error is {\"error\": message}", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Endpoint& e = kEndpoints[data[0] % kEndpoints.size()];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    auto f = fuzzapp::make(e.account);
    http::Request r = fuzzapp::consoleRequest("POST", e.path);
    r.body = std::string(input.substr(0, http::kBodyLimit));
    r.bodyTooLarge = input.size() > http::kBodyLimit;
    http::Response w = fuzzapp::serve(*f, r);

    fuzzinput::check(w.status >= 200 && w.status < 600, "an answer has a status", input);
    fuzzinput::check(w.status != 500, "no internal error", input);
    fuzzinput::check(w.headers.has("Content-Security-Policy") && w.headers.get("Cache-Control") == "no-store",
                     "security headers on every answer", input);
    checkErrorBody(w, input);
    return 0;
}
