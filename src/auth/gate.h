#pragma once
// The sign-in gate in front of the API: every path under "/api/" but the four public ones needs
// a live session, and a state-changing method also needs that session's CSRF token.
#include <string_view>

#include "app/app_state.h"
#include "http/message.h"

namespace auth {
// The paths that need no session: health, account status, setup and sign-in (exact matches).
bool isPublicAuthPath(std::string_view path);
}  // namespace auth

// Wraps `next` (the router). A request that passes carries its AuthenticatedRequest.
http::Handler authentication(App& a, http::Handler next);
