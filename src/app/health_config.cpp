#include "app/health_config.h"

#include <mutex>

#include "app/json_io.h"
#include "util/json_writer.h"

http::Task handleHealth(App&, http::Request& r, http::Response& w) {
    if (r.method != "GET") {
        methodNotAllowed(w);
        co_return;
    }
    writeJSON(w, 200, R"({"ok":true})");
    co_return;
}

http::Task handleConfig(App& a, http::Request& r, http::Response& w) {
    if (r.method != "GET") {
        methodNotAllowed(w);
        co_return;
    }
    // The answer is built under the read lock; writing it happens after, from this copy.
    std::shared_lock lock(a.mu);
    JsonWriter j;
    j.beginObject().key("default_table").string(a.config.DefaultTable).endObject();
    writeJSON(w, 200, j.take());
    co_return;
}
