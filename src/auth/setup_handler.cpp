// Creating the administrator account with the setup token, then signing in.
#include <mutex>
#include <shared_mutex>

#include "app/json_io.h"
#include "auth/auth_handlers.h"
#include "auth/password_hasher.h"
#include "auth/password_rule.h"
#include "auth/sessions.h"
#include "auth/throttle.h"
#include "auth/tokens.h"
#include "util/utf8.h"

namespace {

// Filled by decodeSetupInput from the request body.
struct SetupInput {
    std::string Username;
    std::string Password;
    std::string SetupToken;
};

// Binds the three JSON keys to the members of `in`; a set status carries the message the handler
// answers with 400.
Status decodeSetupInput(http::Response& w, const http::Request& r, SetupInput& in) {
    const jsonfields::Field fields[] = {
        jsonfields::text("username", in.Username),
        jsonfields::text("password", in.Password),
        jsonfields::text("setup_token", in.SetupToken),
    };
    return decodeJSON(w, r, fields, "auth.setupInput");
}

// The handler maps these to 201, 409 and 500.
enum class Stored { Saved, TokenGone, SaveFailed };

// The second test and the change, in one hold of the write lock; a failed save is undone
// before the lock is released.
Stored storeAccount(App& a, const std::string& username, const std::string& hash, const std::string& token) {
    // Holding the write side from the test to the save means that of two setups racing with the
    // same token, only the first finds AdminUsername empty.
    std::unique_lock lock(a.mu);
    // Repeats the handler's checks, because hashing ran without the lock and the state may have
    // changed meanwhile.
    if (!a.config.AdminUsername.empty() || !auth::tokenMatches(token, a.config.SetupTokenHash)) return Stored::TokenGone;
    // The copy restores every changed field, including the setup token hash, so the same token
    // still works after a failed save.
    Config remembered = a.config;
    a.config.AdminUsername = username;
    a.config.PasswordHash = hash;
    a.config.SetupTokenHash.clear();
    // A set status means the save failed.
    if (a.save(a.configPath, a.config)) {
        a.config = std::move(remembered);
        return Stored::SaveFailed;
    }
    return Stored::Saved;
}

}  // namespace

http::Task handleAuthSetup(App& a, http::Request& r, http::Response& w) {
    if (r.method != "POST") {
        methodNotAllowed(w);
        co_return;
    }
    SetupInput in;
    if (Status s = decodeSetupInput(w, r, in)) {
        writeError(w, 400, s->message);
        co_return;
    }
    // Only the user name is trimmed; the password is used exactly as sent.
    std::string username(utf8::trimSpace(in.Username));
    if (!validUsername(username)) {
        writeError(w, 400, "username must be 3-64 letters, numbers, dots, underscores, or hyphens");
        co_return;
    }
    if (Status s = auth::validatePassword(in.Password)) {
        writeError(w, 400, s->message);
        co_return;
    }
    std::string ip = auth::remoteIP(r);
    // Checked before the token comparison, so a throttled address cannot keep trying tokens;
    // malformed bodies never count as failures.
    if (auth::loginRateLimited(a, ip)) {
        writeError(w, 429, auth::kTooManyAttempts);
        co_return;
    }
    std::string tokenHash;
    bool accountExists = false;
    {
        // The two values are copied under the shared side and checked after it is released.
        std::shared_lock lock(a.mu);
        tokenHash = a.config.SetupTokenHash;
        accountExists = !a.config.AdminUsername.empty();
    }
    if (accountExists) {
        writeError(w, 409, "administrator is already configured");
        co_return;
    }
    // Only a wrong token records a failure; an empty token or empty stored hash never matches.
    if (!auth::tokenMatches(in.SetupToken, tokenHash)) {
        auth::recordLoginFailure(a, ip);
        writeError(w, 403, "invalid setup token");
        co_return;
    }
    std::string password = std::move(in.Password);
    // The slow hash is awaited while no lock is held.
    auto hashing = a.hasher->hash(std::move(password));
    Result<std::string> hashed = co_await std::move(hashing);
    if (!hashed) {
        writeError(w, 500, "could not secure password");
        co_return;
    }
    switch (storeAccount(a, username, *hashed, in.SetupToken)) {
        case Stored::TokenGone:
            writeError(w, 409, "setup token is no longer valid");
            co_return;
        case Stored::SaveFailed:
            writeError(w, 500, "could not save administrator account");
            co_return;
        case Stored::Saved:
            break;
    }
    // A successful setup resets the address's failure count and signs the new administrator in
    // with 201.
    auth::clearLoginFailures(a, ip);
    auth::issueSession(a, w, username, 201);
}
