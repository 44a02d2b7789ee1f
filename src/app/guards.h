#pragma once
// Request guards: security headers, host, origin and content-type checks.
#include "app/app_state.h"
#include "http/message.h"

http::Handler securityHeaders(App& a, http::Handler next);
