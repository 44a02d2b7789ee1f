// The endpoints that read or end the current state: status, me and logout.
#include <mutex>
#include <shared_mutex>

#include "app/json_io.h"
#include "auth/auth_handlers.h"
#include "auth/session_cookie.h"
#include "auth/sessions.h"
#include "util/json_writer.h"

// Needs no session: setup_required is true exactly while no administrator name is configured.
http::Task handleAuthStatus(App& a, http::Request& r, http::Response& w) {
    if (r.method != "GET") {
        methodNotAllowed(w);
        co_return;
    }
    bool setupRequired = false;
    {
        std::shared_lock lock(a.mu);
        setupRequired = a.config.AdminUsername.empty();
    }
    // The answer changes once setup completes, so it must not be cached.
    w.headers.set("Cache-Control", "no-store");
    JsonWriter j;
    j.beginObject().key("setup_required").boolean(setupRequired).endObject();
    writeJSON(w, 200, j.take());
}

http::Task handleAuthMe(App&, http::Request& r, http::Response& w) {
    if (r.method != "GET") {
        methodNotAllowed(w);
        co_return;
    }
    // Set only when the gate found a live session; these handlers never read the cookie
    // themselves.
    const AuthenticatedRequest* session = auth::requestSession(r);
    if (session == nullptr) {
        writeError(w, 401, "sign in required");
        co_return;
    }
    w.headers.set("Cache-Control", "no-store");
    JsonWriter j;
    j.beginObject().key("csrf_token").string(session->Session.CSRFToken);
    j.key("username").string(session->Session.Username).endObject();
    writeJSON(w, 200, j.take());
}

http::Task handleAuthLogout(App& a, http::Request& r, http::Response& w) {
    if (r.method != "POST") {
        methodNotAllowed(w);
        co_return;
    }
    // Logout requires a live session, so an expired or unknown cookie gets 401 rather than 204.
    const AuthenticatedRequest* session = auth::requestSession(r);
    if (session == nullptr) {
        writeError(w, 401, "sign in required");
        co_return;
    }
    {
        std::unique_lock lock(a.mu);
        // Removing the table entry makes the cookie useless even if the browser keeps it.
        a.sessions.erase(session->ID);
    }
    auth::clearSessionCookie(w, a.config.CookieSecure);
    // 204 carries no body, so anything already written there is dropped.
    w.status = 204;
    w.body.clear();
}
