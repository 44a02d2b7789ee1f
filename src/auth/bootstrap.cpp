/*
 * Makes the first setup token while no administrator name is set. Only the token's hash goes into
 * the config, which is then saved. If the save fails the old hash is restored, and the token
 * itself is returned to the caller.
 */
#include <mutex>

#include "auth/auth_handlers.h"
#include "auth/tokens.h"

Result<std::string> prepareBootstrap(App& a) {
    // Held throughout, file write included; this runs before any request is served.
    std::unique_lock lock(a.mu);
    if (!a.config.AdminUsername.empty()) return std::string();
    Result<std::string> token = auth::randomToken(*a.random);
    if (!token) return wrapError("generate initial setup token", token.error());
    // Kept so that a failed save leaves the config in memory as it was before this call.
    std::string previous = a.config.SetupTokenHash;
    a.config.SetupTokenHash = auth::tokenHash(*token);
    if (Status s = a.save(a.configPath, a.config)) {
        a.config.SetupTokenHash = std::move(previous);
        return wrapError("save initial setup token hash", *s);
    }
    return token;
}
