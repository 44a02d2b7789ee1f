// Cookie parsing in the session lookup: up to four Cookie headers from the input, then the
// sign-in gate in front of a gated path with one live session in the table.
// Properties: a found cookie value holds no ";"; the gate lets the request through exactly
// when the first palisor_session cookie names the live session.
#include <cstdint>
#include <string>

#include "auth/session_cookie.h"
#include "auth/sessions.h"
#include "fuzz_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzzinput::parts(data, size, 1);
    std::string_view input(reinterpret_cast<const char*>(data), size);

    http::Request r = fuzzapp::consoleRequest("GET", "/api/auth/me");
    r.headers.remove("Cookie");
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) r.headers.add("Cookie", parts[i]);

    std::optional<std::string> value = auth::firstCookie(r, auth::kSessionCookie);
    if (value) fuzzinput::check(value->find(';') == std::string::npos, "a cookie value holds no ;", input);

    auto f = fuzzapp::make(true);
    http::Response w = fuzzapp::serve(*f, r);
    bool live = value && *value == fuzzapp::kSessionID;
    fuzzinput::check((w.status == 200) == live, "the gate passes exactly the live session", input);
    fuzzinput::check(live || w.status == 401, "anything else is refused with 401", input);
    return 0;
}
