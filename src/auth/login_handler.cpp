// Password sign-in.
#include <shared_mutex>

#include "app/json_io.h"
#include "auth/auth_handlers.h"
#include "auth/password_hasher.h"
#include "auth/sessions.h"
#include "auth/throttle.h"

namespace {

// The only two keys a sign-in body may hold; decodeJSON refuses any other key.
struct LoginInput {
    std::string Username;
    std::string Password;
};

Status decodeLoginInput(http::Response& w, const http::Request& r, LoginInput& in) {
    // The fields refer to the members of `in`, so decoding fills `in` directly.
    const jsonfields::Field fields[] = {
        jsonfields::text("username", in.Username),
        jsonfields::text("password", in.Password),
    };
    return decodeJSON(w, r, fields, "auth.loginInput");
}

}  // namespace

http::Task handleAuthLogin(App& a, http::Request& r, http::Response& w) {
    if (r.method != "POST") {
        methodNotAllowed(w);
        co_return;
    }
    LoginInput in;
    if (Status s = decodeLoginInput(w, r, in)) {
        writeError(w, 400, s->message);
        co_return;
    }
    std::string ip = auth::remoteIP(r);
    // The per-address limit is checked before any hashing, so a limited client causes no bcrypt
    // work.
    if (auth::loginRateLimited(a, ip)) {
        writeError(w, 429, auth::kTooManyAttempts);
        co_return;
    }
    std::string adminUsername;
    std::string passwordHash;
    {
        std::shared_lock lock(a.mu);
        adminUsername = a.config.AdminUsername;
        passwordHash = a.config.PasswordHash;
    }
    // Before an administrator exists, sign-in answers 409 rather than 401.
    if (adminUsername.empty() || passwordHash.empty()) {
        writeError(w, 409, "administrator setup is required");
        co_return;
    }
    // The password is checked before the name is looked at, so a wrong name costs the same time.
    std::string password = std::move(in.Password);
    // The password and stored hash are moved into the hasher; this coroutine waits on the result.
    auto checking = a.hasher->verify(std::move(password), std::move(passwordHash));
    bool passwordMatches = co_await std::move(checking);
    // A wrong name and a wrong password both count as a failure and get the same 401 message.
    if (!passwordMatches || in.Username != adminUsername) {
        auth::recordLoginFailure(a, ip);
        writeError(w, 401, "invalid username or password");
        co_return;
    }
    // A success clears this address's failures before the session is issued with status 200.
    auth::clearLoginFailures(a, ip);
    auth::issueSession(a, w, adminUsername, 200);
}
