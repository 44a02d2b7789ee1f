#pragma once
// The in-memory session table: issuing sessions, finding the session of a request, and the
// session the gate attaches to a request for the handlers behind it.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "http/message.h"

// What the gate attaches to a request that carries a live session.
struct AuthenticatedRequest {
    std::string ID;       // the session id: the cookie value and the table key
    AuthSession Session;  // a copy, as found by the gate
};

namespace auth {

// Creates a session for `username` and writes the whole answer: the cookie and
// {"csrf_token", "username"} with `status`, or 500 "could not create session" with nothing
// stored. Takes the write side of a.mu; the caller must not hold it.
void issueSession(App& a, http::Response& w, std::string_view username, int status);

// The live session named by the request's first palisor_session cookie. An expired entry is
// removed on the way. Takes the write side of a.mu when a cookie is present.
std::optional<AuthenticatedRequest> sessionFromRequest(App& a, const http::Request& r);

// The request's attached values with `session` added.
http::Attachments contextWithSession(const http::Request& r, AuthenticatedRequest session);

// The session the gate attached, or null when the request did not pass the gate with one.
const AuthenticatedRequest* requestSession(const http::Request& r);

}  // namespace auth
