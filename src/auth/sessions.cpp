/*
 * Keeps sessions in a.sessions, keyed by a random id, each holding the user name, a CSRF token and
 * an expiry 12 hours out on both clock readings. issueSession fills the table and writes the
 * cookie and the JSON answer. sessionFromRequest resolves the cookie, dropping expired entries.
 * The gate attaches the result with contextWithSession, and handlers read it back with
 * requestSession.
 */
#include "auth/sessions.h"

#include <mutex>

#include "app/json_io.h"
#include "auth/session_cookie.h"
#include "auth/tokens.h"
#include "util/json_writer.h"

namespace auth {

namespace {

// Expiry is judged on the monotonic reading so that moving the wall clock changes nothing.
bool expired(const AuthSession& s, const Instant& now) { return now.mono > s.ExpiresAt.mono; }

}  // namespace

void issueSession(App& a, http::Response& w, std::string_view username, int status) {
    // Both tokens are drawn before the lock is taken; if either draw fails, nothing is stored.
    Result<std::string> sessionID = randomToken(*a.random);
    if (!sessionID) {
        writeError(w, 500, "could not create session");
        return;
    }
    Result<std::string> csrfToken = randomToken(*a.random);
    if (!csrfToken) {
        writeError(w, 500, "could not create session");
        return;
    }
    Instant now = a.clock->now();
    // The monotonic reading decides expiry and the wall reading becomes the cookie's Expires;
    // issued at 08:00, it expires at 20:00.
    AuthSession session{std::string(username), *csrfToken, Instant{now.mono + kSessionLifetime, now.wall + kSessionLifetime}};
    bool secure = false;
    {
        std::unique_lock lock(a.mu);
        // Every issuance sweeps all expired entries, so sessions abandoned without logout do not
        // pile up.
        std::erase_if(a.sessions, [&](const auto& entry) { return expired(entry.second, now); });
        a.sessions.insert_or_assign(*sessionID, session);
        // The flag is read under the lock; the cookie is written after the lock is released.
        secure = a.config.CookieSecure;
    }
    w.headers.add("Set-Cookie", sessionCookieText(*sessionID, session.ExpiresAt.wall, secure));
    w.headers.set("Cache-Control", "no-store");
    JsonWriter j;
    j.beginObject().key("csrf_token").string(session.CSRFToken).key("username").string(username).endObject();
    writeJSON(w, status, j.take());
}

std::optional<AuthenticatedRequest> sessionFromRequest(App& a, const http::Request& r) {
    std::optional<std::string> id = firstCookie(r, kSessionCookie);
    if (!id) return std::nullopt;
    // Write side, because an expired entry found here is erased.
    std::unique_lock lock(a.mu);
    auto it = a.sessions.find(*id);
    if (it == a.sessions.end()) return std::nullopt;
    if (expired(it->second, a.clock->now())) {
        a.sessions.erase(it);
        return std::nullopt;
    }
    // The session is copied while the lock is still held; the id is moved because the lookup is
    // finished.
    return AuthenticatedRequest{std::move(*id), it->second};
}

http::Attachments contextWithSession(const http::Request& r, AuthenticatedRequest session) {
    // Works on a copy of the request's values; the request itself is left unchanged.
    http::Attachments values = r.values;
    values.set(std::move(session));
    return values;
}

const AuthenticatedRequest* requestSession(const http::Request& r) { return r.values.get<AuthenticatedRequest>(); }

}  // namespace auth
