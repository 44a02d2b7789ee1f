#include "app/rule_mutation_handler.h"

#include "app/json_io.h"

// Placeholder until the firewall endpoints land.
http::Task handleRuleMutation(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
