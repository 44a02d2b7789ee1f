/*
 * The sign-in gate. Requests outside /api/ and to the public paths go straight to next. Any other
 * request needs a session found from the request, or the session cookie is cleared and 401
 * returned. A method other than GET, HEAD or OPTIONS must also send the session's CSRF token in
 * X-CSRF-Token, or gets 403. A request that passes carries its session in r.values when next runs.
 */
#include "auth/gate.h"

#include <functional>
#include <memory>

#include "app/json_io.h"
#include "auth/session_cookie.h"
#include "auth/sessions.h"
#include "auth/tokens.h"

namespace auth {

bool isPublicAuthPath(std::string_view path) {
    return path == "/api/health" || path == "/api/auth/status" || path == "/api/auth/login" ||
           path == "/api/auth/setup";
}

namespace {

bool safeMethod(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

// `next` arrives through a shared_ptr, so every copy of the gate handler calls the same wrapped
// handler.
http::Task gate(App& a, std::shared_ptr<const http::Handler> next, http::Request& r, http::Response& w) {
    if (!r.path.starts_with("/api/") || isPublicAuthPath(r.path)) {
        co_await (*next)(r, w);
        co_return;
    }
    std::optional<AuthenticatedRequest> found = sessionFromRequest(a, r);
    if (!found) {
        clearSessionCookie(w, a.config.CookieSecure);
        writeError(w, 401, "sign in required");
        co_return;
    }
    if (!safeMethod(r.method) && !constantTimeEqual(r.headers.get("X-CSRF-Token"), found->Session.CSRFToken)) {
        writeError(w, 403, "invalid CSRF token");
        co_return;
    }
    // The session is attached only after both checks pass, so handlers behind the gate can rely on
    // finding it.
    r.values = contextWithSession(r, std::move(*found));
    co_await (*next)(r, w);
}

}  // namespace

}  // namespace auth

http::Handler authentication(App& a, http::Handler next) {
    // `next` is moved once into shared const storage and bound with the App reference; the App
    // must outlive the returned handler.
    auto shared = std::make_shared<const http::Handler>(std::move(next));
    return std::bind_front(&auth::gate, std::ref(a), std::move(shared));
}
