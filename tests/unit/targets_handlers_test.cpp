// GET/POST /api/targets and DELETE /api/targets/{id}: the local entry, server-assigned ids,
// plain-text 404s and 405s, and a failed save that leaves the list exactly as it was.
#include <gtest/gtest.h>

#include <regex>

#include "app/target_handlers.h"
#include "run_handler.h"

using testing_support::runHandler;

namespace {

// The built-in local entry that every listing shows first, with an empty host and user and port 0.
// It is not stored in app.config.Connections, which stays empty in the tests that never seed.
const std::string kLocal = R"({"id":"local","name":"This machine","host":"","port":0,"user":""})";

// The fixture's App uses a save hook that records each Connections list it is asked to write and
// can be told to fail. This lets tests compare the in-memory list with what the handler tried to
// persist.
class Targets : public ::testing::Test {
protected:
    Targets() {
        app.configPath = "/nonexistent/config.json";
        // Besides checking the path, the hook checks that the handler holds app.mu exclusively,
        // since try_lock_shared fails while a writer holds it.
        app.save = [this](const std::string& path, const Config& cfg) -> Status {
            EXPECT_EQ(path, "/nonexistent/config.json");
            // The save happens under the write side of the lock.
            EXPECT_FALSE(app.mu.try_lock_shared()) << "save ran without the write lock";
            saved.push_back(cfg.Connections);
            // The hook records before failing, so tests can see what the handler tried to save
            // before it rolled back.
            if (failSave) return Error{"replace config: rename: permission denied"};
            return std::nullopt;
        };
    }

    http::Response call(std::string method, std::string path, std::string body = {}) {
        http::Request r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        // Only the exact collection path goes to handleTargets; every other path, including
        // "/api/targets/", goes to handleTarget.
        auto handler = r.path == "/api/targets" ? handleTargets : handleTarget;
        return runHandler(handler, app, r);
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const Connection& c : app.config.Connections) out.push_back(c.ID);
        return out;
    }

    // Three entries with distinct ids, hosts and ports, with b2 in the middle so that removal and
    // restore can be checked for order.
    void seed() {
        app.config.Connections = {Connection{"a1", "one", "10.0.0.1", 22, "root"},
                                  Connection{"b2", "two", "host-b.example.net", 2222, "ops"},
                                  Connection{"c3", "three", "10.0.0.3", 22, "admin"}};
    }

    App app;
    bool failSave = false;
    // One element per save call, in call order, each holding the full list passed to save.
    std::vector<std::vector<Connection>> saved;
};

}  // namespace

TEST_F(Targets, ListsTheLocalEntryFirst) {
    http::Response w = call("GET", "/api/targets");
    EXPECT_EQ(w.status, 200);
    // Responses are compact JSON followed by a newline.
    EXPECT_EQ(w.body, "{\"targets\":[" + kLocal + "]}\n");

    seed();
    w = call("GET", "/api/targets");
    EXPECT_EQ(w.body, "{\"targets\":[" + kLocal +
                          R"(,{"id":"a1","name":"one","host":"10.0.0.1","port":22,"user":"root"},)"
                          R"({"id":"b2","name":"two","host":"host-b.example.net","port":2222,"user":"ops"},)"
                          R"({"id":"c3","name":"three","host":"10.0.0.3","port":22,"user":"admin"}]})"
                          "\n");
}

TEST_F(Targets, AddsWithServerAssignedIdAndDefaultPort) {
    // A missing or empty id and a missing or zero port are treated alike: the server assigns a
    // 32-hex-digit id and port 22.
    const char* bodies[] = {
        R"({"name":"web","host":"10.0.0.5","user":"ops"})",
        R"({"id":"","name":"web","host":"10.0.0.5","port":0,"user":"ops"})",
        R"({"name":"web","host":"10.0.0.5","user":"ops"})",
    };
    for (const char* body : bodies) {
        http::Response w = call("POST", "/api/targets", body);
        EXPECT_EQ(w.status, 201) << w.body;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            w.body, m, std::regex(R"re(\{"id":"([0-9a-f]{32})","name":"web","host":"10\.0\.0\.5","port":22,"user":"ops"\}\n)re")))
            << w.body;
        // The response echoes the entry just appended at the end of the list.
        EXPECT_EQ(app.config.Connections.back().ID, m[1].str());
        EXPECT_EQ(app.config.Connections.back().Port, 22);
    }
    ASSERT_EQ(app.config.Connections.size(), 3u);
    // Bodies 0 and 2 are identical, yet the two entries get distinct ids.
    EXPECT_NE(app.config.Connections[0].ID, app.config.Connections[2].ID);
    // Each successful POST saves once, with the whole list.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.back().size(), 3u);

    http::Response w = call("POST", "/api/targets", R"({"name":"alt","host":"10.0.0.6","port":2200,"user":"ops"})");
    EXPECT_EQ(w.status, 201);
    EXPECT_EQ(app.config.Connections.back().Port, 2200);
}

TEST_F(Targets, RefusedAdditionsChangeNothing) {
    struct Case {
        std::string body;
        std::string error;  // empty: a decoder message ("invalid JSON: ...")
    } cases[] = {
        {R"({"name":"web","host":"10.0.0.5","user":"ops","password":"x"})",
         R"(invalid JSON: json: unknown field \"password\")"},
        {R"({"name":"web","host":"10.0.0.5","port":70000,"user":"ops"})", ""},
        {R"({"name":"web","host":"10.0.0.5","port":22.5,"user":"ops"})", ""},
        {R"({"name":"web","host":"10.0.0.5","port":-1,"user":"ops"})", ""},
        {R"([])", ""},
        {R"({"id":"0123456789abcdef0123456789abcdef","name":"web","host":"10.0.0.5","user":"ops"})",
         "id is assigned by the server"},
        {R"({"id":"x","port":70000})", ""},
        {R"({"name":"","host":"10.0.0.5","user":"ops"})", "name must be between 1 and 80 characters"},
        {R"({"name":"web","host":"2001:db8::1","user":"ops"})",
         "host must be a hostname or IPv4 address (IPv6 is not supported yet)"},
        {R"({"name":"web","host":"10.0.0.5","user":"ops; reboot"})", "user contains unsupported characters"},
    };
    // Refusals come from decoding (unknown field, port out of range, fractional or negative port,
    // non-object) or from validation (supplied id, empty name, IPv6 host, shell characters in
    // user), and validation messages return verbatim in an error object. {"id":"x","port":70000}
    // gets a decoder message, so decoding fails before the id is checked.
    for (const Case& c : cases) {
        http::Response w = call("POST", "/api/targets", c.body);
        EXPECT_EQ(w.status, 400) << c.body;
        if (c.error.empty())
            EXPECT_EQ(w.body.rfind("{\"error\":\"invalid JSON: ", 0), 0u) << w.body;
        else
            EXPECT_EQ(w.body, "{\"error\":\"" + c.error + "\"}\n") << c.body;
    }
    // No refused body changes the list or reaches save.
    EXPECT_TRUE(app.config.Connections.empty());
    EXPECT_TRUE(saved.empty());
}

TEST_F(Targets, FailedSaveUndoesTheAddition) {
    seed();
    failSave = true;
    http::Response w = call("POST", "/api/targets", R"({"name":"web","host":"10.0.0.5","user":"ops"})");
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "{\"error\":\"replace config: rename: permission denied\"}\n");
    ASSERT_EQ(saved.size(), 1u);
    // The save saw four entries, the three seeded plus the new one, yet the list afterwards is
    // back to the seeded three.
    EXPECT_EQ(saved[0].size(), 4u);  // the save saw the new entry...
    EXPECT_EQ(ids(), (std::vector<std::string>{"a1", "b2", "c3"}));  // ...which is gone again
}

TEST_F(Targets, RemovesKeepingTheOrder) {
    seed();
    http::Response w = call("DELETE", "/api/targets/b2");
    // A successful delete answers 204 with an empty body.
    EXPECT_EQ(w.status, 204);
    EXPECT_EQ(w.body, "");
    EXPECT_EQ(ids(), (std::vector<std::string>{"a1", "c3"}));
    ASSERT_EQ(saved.size(), 1u);
    // The saved list is the remainder without b2.
    EXPECT_EQ(saved[0].size(), 2u);
}

TEST_F(Targets, FailedSavePutsTheEntryBackInPlace) {
    seed();
    failSave = true;
    http::Response w = call("DELETE", "/api/targets/b2");
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "{\"error\":\"replace config: rename: permission denied\"}\n");
    EXPECT_EQ(ids(), (std::vector<std::string>{"a1", "b2", "c3"}));
    // The restored entry is back at index 1 with its fields intact, not appended at the end.
    EXPECT_EQ(app.config.Connections[1].Host, "host-b.example.net");
}

TEST_F(Targets, PlainTextAnswersForPathsAndMethods) {
    seed();
    struct Case {
        std::string method, path;
        int status;
    } cases[] = {
        {"DELETE", "/api/targets/local", 404},
        {"DELETE", "/api/targets/", 404},
        {"DELETE", "/api/targets/a1/x", 404},
        {"GET", "/api/targets/a1/x", 404},
        {"DELETE", "/api/targets/A1", 404},
        {"DELETE", "/api/targets/zz", 404},
        {"GET", "/api/targets/a1", 405},
        {"POST", "/api/targets/a1", 405},
        {"DELETE", "/api/targets", 405},
        {"PUT", "/api/targets", 405},
        {"HEAD", "/api/targets", 405},
    };
    // Unknown ids, matched case-sensitively so "A1" misses, the local id, an empty id and extra
    // segments all get 404. A wrong method on either path gets 405, with Allow listing the three
    // methods the two handlers accept between them. Both answers are plain text, and none of them
    // changes the list or saves.
    for (const Case& c : cases) {
        http::Response w = call(c.method, c.path);
        EXPECT_EQ(w.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8") << c.method << " " << c.path;
        if (c.status == 404) {
            EXPECT_EQ(w.body, "404 page not found\n");
        } else {
            EXPECT_EQ(w.headers.get("Allow"), "GET, POST, DELETE");
        }
    }
    EXPECT_EQ(ids(), (std::vector<std::string>{"a1", "b2", "c3"}));
    EXPECT_TRUE(saved.empty());
}
