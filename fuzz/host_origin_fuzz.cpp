// Host and Origin parsing: a request's host value, its Origin header and one allowed_hosts
// entry, all from the input (separated by the fuzz separator byte), checked by the guards.
// Properties: an accepted origin always has a host-and-port form; an origin is accepted for a
// host exactly when both have that form and they agree; the guards let a state-changing
// request through only when the host is allowed and the origin (when sent) agrees with it,
// and every answer carries the security headers.
#include <cstdint>
#include <string>

#include "app/guards.h"
#include "fuzz_app.h"

namespace {

http::Task reached(bool& flag, http::Request&, http::Response& w) {
    flag = true;
    w.status = 204;
    co_return;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzzinput::parts(data, size, 3);
    std::string_view host = parts[0], origin = parts[1], allowed = parts[2];
    std::string_view input(reinterpret_cast<const char*>(data), size);

    Config cfg = defaultConfig();
    if (safeAllowedHost(allowed)) cfg.AllowedHosts.emplace_back(allowed);
    auto made = newApp(cfg, "/nonexistent/config.json");
    if (!made) return 0;
    App& a = **made;

    Result<std::string> originForm = originHostPort(origin);
    bool originOk = allowedOrigin(origin, host);
    if (originOk) {
        fuzzinput::check(originForm.ok(), "an accepted origin has a host and port", input);
        Result<std::string> hostForm = originHostPort("http://" + std::string(host));
        fuzzinput::check(hostForm && http::equalFoldAscii(*hostForm, *originForm), "origin agrees with host", input);
    }
    if (originForm) {
        std::string_view form = *originForm;
        for (char c : form) fuzzinput::check(!(c >= 'A' && c <= 'Z'), "the host-and-port form is lower case", input);
    }
    bool hostOk = allowedHost(a, host);

    bool passed = false;
    http::Handler guarded = securityHeaders(a, std::bind_front(reached, std::ref(passed)));
    http::Request r;
    r.method = "POST";
    r.path = "/api/targets";
    r.host = std::string(host);
    r.headers.add("Content-Type", "application/json");
    if (!origin.empty()) r.headers.add("Origin", origin);
    http::Response w;
    fuzztask::run(guarded(r, w));
    fuzzinput::check(w.headers.has("X-Frame-Options") && w.headers.has("Content-Security-Policy"),
                     "security headers on every answer", input);
    fuzzinput::check(passed == (hostOk && (origin.empty() || originOk)), "the guards decide as host and origin say",
                     input);
    return 0;
}
