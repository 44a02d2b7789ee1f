#include "app/target_handlers.h"

#include "app/json_io.h"

// Placeholders until the managed-host endpoints land.
http::Task handleTargets(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
http::Task handleTarget(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
