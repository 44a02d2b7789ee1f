/*
 * Manages the saved connections under /api/targets. GET lists them after a built-in local entry,
 * POST adds one with an id made by the server, and DELETE on /api/targets/{id} removes one. Each
 * change edits a.config.Connections under the write lock of a.mu and saves the whole config
 * through a.save. When the save fails the edit is undone in memory, so the list in memory matches
 * the last successful save.
 */
#include "app/target_handlers.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "app/json_io.h"
#include "config/connection_json.h"
#include "util/json_writer.h"

namespace {

constexpr std::string_view kTargetPrefix = "/api/targets/";

// The id key is accepted here only so that addTarget can refuse it with a clear message rather
// than an unknown-key error.
std::vector<jsonfields::Field> connectionFields(Connection& c) {
    return {jsonfields::text("id", c.ID), jsonfields::text("name", c.Name), jsonfields::text("host", c.Host),
            jsonfields::uint16("port", c.Port), jsonfields::text("user", c.User)};
}

void listTargets(App& a, http::Response& w) {
    std::vector<Connection> saved;
    {
        std::shared_lock lock(a.mu);
        // The list is copied under the read lock, so the JSON is built without holding it.
        saved = a.config.Connections;
    }
    // "This machine" is made afresh for every listing and never stored.
    Connection local;
    local.ID = "local";
    local.Name = "This machine";
    JsonWriter j;
    j.beginObject().key("targets").beginArray();
    writeConnectionJSON(j, local);
    for (const Connection& c : saved) writeConnectionJSON(j, c);
    j.endArray().endObject();
    writeJSON(w, 200, j.take());
}

void addTarget(App& a, const http::Request& r, http::Response& w) {
    Connection c;
    if (Status s = decodeJSON(w, r, connectionFields(c), "Connection")) {
        writeError(w, 400, s->message);
        return;
    }
    // A missing or zero port becomes 22 before validation, so validateConnection never sees 0.
    if (c.Port == 0) c.Port = 22;
    if (!c.ID.empty()) {
        writeError(w, 400, "id is assigned by the server");
        return;
    }
    Result<std::string> id = newConnectionID();
    if (!id) {
        writeError(w, 500, id.error().message);
        return;
    }
    c.ID = *id;
    // Validation runs after the id is set, so it checks the connection exactly as it will be
    // stored.
    if (Status s = validateConnection(c)) {
        writeError(w, 400, s->message);
        return;
    }
    Status saveFailed;
    {
        // The list and the file change together: a failed save is undone before anyone sees it.
        std::unique_lock lock(a.mu);
        a.config.Connections.push_back(c);
        saveFailed = a.save(a.configPath, a.config);
        // Because the lock is still held, the last entry is the one just pushed, and pop_back
        // removes only that.
        if (saveFailed) a.config.Connections.pop_back();
    }
    if (saveFailed) {
        writeError(w, 500, saveFailed->message);
        return;
    }
    JsonWriter j;
    writeConnectionJSON(j, c);
    // The answer is the stored connection, including its new id, with status 201.
    writeJSON(w, 201, j.take());
}

// Holds the write lock from the search until the answer is made, so no other change of the
// list interleaves, and a failed save puts the entry back at its old place.
void removeTarget(App& a, std::string_view id, http::Response& w) {
    std::unique_lock lock(a.mu);
    auto& list = a.config.Connections;
    auto it = std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.ID == id; });
    if (it == list.end()) {
        http::notFound(w);
        return;
    }
    // The index is kept so that a failed save can reinsert the entry where it was; e.g. removing
    // the second of three and failing puts it back second.
    auto position = it - list.begin();
    Connection kept = std::move(*it);
    list.erase(it);
    if (Status s = a.save(a.configPath, a.config)) {
        list.insert(list.begin() + position, std::move(kept));
        writeError(w, 500, s->message);
        return;
    }
    // Success answers 204 with no body.
    w.status = 204;
}

}  // namespace

http::Task handleTargets(App& a, http::Request& r, http::Response& w) {
    if (r.method == "GET")
        listTargets(a, w);
    else if (r.method == "POST")
        addTarget(a, r, w);
    else
        methodNotAllowed(w);
    co_return;
}

http::Task handleTarget(App& a, http::Request& r, http::Response& w) {
    std::string_view id = r.path;
    // The prefix is stripped when present; e.g. /api/targets/abc gives "abc", while /api/targets/
    // and /api/targets/abc/x give 404.
    if (id.substr(0, kTargetPrefix.size()) == kTargetPrefix) id.remove_prefix(kTargetPrefix.size());
    if (id.empty() || id.find('/') != std::string_view::npos) {
        http::notFound(w);
        co_return;
    }
    // The path is checked before the method, so a bad path gives 404 whatever the method.
    if (r.method != "DELETE") {
        methodNotAllowed(w);
        co_return;
    }
    removeTarget(a, id, w);
    co_return;
}
