#include "app/rules_handler.h"

#include "app/json_io.h"

// Placeholder until the firewall endpoints land.
http::Task handleRules(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
