#include "app/guards.h"

// Placeholder until the guards land: passes every request through.
http::Handler securityHeaders(App&, http::Handler next) { return next; }
