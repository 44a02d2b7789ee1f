#include "auth/gate.h"

// Placeholder until sessions land: passes every request through.
http::Handler authentication(App&, http::Handler next) { return next; }
