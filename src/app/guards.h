#pragma once
// Request guards, the outermost layer: security headers on every answer, then the host check
// for every request and, for state-changing methods, the origin and content-type checks. They
// keep no state, change nothing and log nothing.
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "http/message.h"
#include "util/result.h"

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'self'; form-action 'self'";

// Wraps `next` (the sign-in gate) in the guards.
http::Handler securityHeaders(App& a, http::Handler next);

// Whether `value` (the request's host value, with or without a port) names this service:
// localhost, a loopback address, the listen host, or an allowed_hosts entry, in any letter
// case. Takes the read side of a.mu while it scans allowed_hosts.
bool allowedHost(App& a, std::string_view value);

// Whether `origin` names the same host and port as the request's host value `host`.
bool allowedOrigin(std::string_view origin, std::string_view host);

// The host-and-port part of an http or https URL in lower case ("[::1]:8090"), or
// "invalid origin".
Result<std::string> originHostPort(std::string_view value);
