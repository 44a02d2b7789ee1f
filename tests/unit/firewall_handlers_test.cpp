// GET /api/rules and POST /api/rules/mutate with plain requests and a scripted program runner:
// statuses, messages, the exact commands, and which faults stop a request before any command.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/rule_mutation_handler.h"
#include "app/rules_handler.h"
#include "firewall_fake_runner.h"
#include "run_handler.h"

using Args = std::vector<std::string>;
using testing_support::runHandler;

namespace {

// Policies, one -N, then INPUT and web_in rules mixed together. INPUT's rules are numbered 1 to 4
// and web_in's single rule is 1. Replace and delete tests queue this as the reply to the listing
// that runs before the change.
const char* const kListing =
    "-P INPUT ACCEPT\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n-N web_in\n"
    "-A INPUT -i lo -j ACCEPT\n-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n-A web_in -j RETURN\n"
    "-A INPUT -s 198.51.100.0/24 -j DROP\n-A INPUT -j REJECT --reject-with icmp-port-unreachable\n";

// One App whose config names the binaries by bare name, turns local sudo off and saves one
// connection reached as ops on port 2222. Every command goes to the fake runner, so no process
// starts.
class RulesHandlers : public ::testing::Test {
protected:
    RulesHandlers() {
        app.config.IPTablesBinary = "iptables";
        app.config.SudoBinary = "sudo";
        app.config.SSHBinary = "ssh";
        app.config.LocalSudo = false;
        app.config.DefaultTable = "filter";
        app.config.Connections = {Connection{"0123456789abcdef0123456789abcdef", "web", "10.0.0.5", 2222, "ops"}};
        app.programs = fake;
        // A command must never run while the lock is held.
        fake->onRun = [this] {
            // A successful try_lock proves mu is free at the moment a command starts. The unlock
            // that follows restores the state the handler saw.
            EXPECT_TRUE(app.mu.try_lock()) << "mu held while a command runs";
            app.mu.unlock();
        };
    }

    // Builds a GET for /api/rules with the raw query string, runs handleRules to completion and
    // returns the response it wrote.
    http::Response get(std::string query) {
        http::Request r;
        r.method = "GET";
        r.path = "/api/rules";
        r.rawQuery = std::move(query);
        return runHandler(handleRules, app, r);
    }

    // Path and method default to a valid mutation request, so tests pass them only to probe
    // routing and method checks.
    http::Response mutate(std::string body, std::string path = "/api/rules/mutate", std::string method = "POST") {
        http::Request r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        return runHandler(handleRuleMutation, app, r);
    }

    // at() throws when a test expects more calls than ran, instead of reading past the end.
    Args callArgs(std::size_t i) const { return fake->calls.at(i).args; }

    App app;
    std::shared_ptr<FakeProgramRunner> fake = std::make_shared<FakeProgramRunner>();
};

// Equals the id of the fixture's one saved connection, so using it as the target selects the ssh
// command.
const std::string kRemote = "0123456789abcdef0123456789abcdef";

}  // namespace

// An empty query lists the default table on the local target. The body starts with target, table,
// then the chains in order, and it ends with a newline.
TEST_F(RulesHandlers, ListsTheDefaultTableOfThisMachine) {
    fake->reply(0, kListing);
    http::Response w = get("");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].program, "iptables");
    EXPECT_EQ(callArgs(0), (Args{"-w", "-t", "filter", "-S"}));
    // 61 is exactly the length of this expected prefix, which runs up to the first chain's name.
    EXPECT_EQ(w.body.substr(0, 61), R"({"target":"local","table":"filter","chains":[{"name":"INPUT",)");
    EXPECT_NE(w.body.find(R"({"chain":"web_in","line":1,"spec":"-j RETURN"})"), std::string::npos);
    EXPECT_NE(w.body.find(R"({"chain":"INPUT","line":4,"spec":"-j REJECT --reject-with icmp-port-unreachable"})"),
              std::string::npos);
    EXPECT_EQ(w.body.back(), '\n');
}

// The second case shows that the query is percent-decoded and that only the first table value
// counts. The third shows that an empty target and table fall back to local and the default table.
// The remote case sends sudo -n and the iptables words as one quoted argument after the ssh
// options.
TEST_F(RulesHandlers, QueryParameters) {
    struct Case {
        std::string query;
        std::string program;
        Args args;
    } cases[] = {
        {"table=nat", "iptables", {"-w", "-t", "nat", "-S"}},
        {"table=%6Dangle&table=raw", "iptables", {"-w", "-t", "mangle", "-S"}},
        {"target=&table=", "iptables", {"-w", "-t", "filter", "-S"}},
        {"target=local&table=security", "iptables", {"-w", "-t", "security", "-S"}},
        {"target=" + kRemote + "&table=raw",
         "ssh",
         {"-T", "-oBatchMode=yes", "-oStrictHostKeyChecking=yes", "-oConnectTimeout=10", "-p", "2222", "--",
          "ops@10.0.0.5", "'sudo' '-n' 'iptables' '-w' '-t' 'raw' '-S'"}},
    };
    for (const Case& c : cases) {
        fake->calls.clear();
        http::Response w = get(c.query);
        EXPECT_EQ(w.status, 200) << c.query;
        ASSERT_EQ(fake->calls.size(), 1u) << c.query;
        EXPECT_EQ(fake->calls[0].program, c.program) << c.query;
        EXPECT_EQ(callArgs(0), c.args) << c.query;
    }
    // Changing DefaultTable after construction takes effect on the next request.
    app.config.DefaultTable = "nat";
    fake->calls.clear();
    get("");
    EXPECT_EQ(callArgs(0), (Args{"-w", "-t", "nat", "-S"}));
}

// The first four cases are refused before any command runs, even though a failing reply is queued.
// Only the last case runs the listing, and it turns exit status 1 with trimmed output into the
// message.
TEST_F(RulesHandlers, ListingFailuresAre502) {
    struct Case {
        std::string query;
        std::string error;
        bool runs;
    } cases[] = {
        {"table=FILTER", R"({"error":"unsupported table"})", false},
        {"table=bogus", R"({"error":"unsupported table"})", false},
        {"target=Local", R"({"error":"saved connection not found"})", false},
        {"target=ffffffffffffffffffffffffffffffff", R"({"error":"saved connection not found"})", false},
        {"", R"({"error":"firewall command failed: sudo: a password is required"})", true},
    };
    for (const Case& c : cases) {
        fake->calls.clear();
        // Queued on every pass. The clear at the end drops it when no command used it, so it
        // cannot reach the next case.
        fake->reply(1, "sudo: a password is required\n");
        http::Response w = get(c.query);
        EXPECT_EQ(w.status, 502) << c.query;
        EXPECT_EQ(w.body, c.error + "\n") << c.query;
        EXPECT_EQ(fake->calls.size(), c.runs ? 1u : 0u) << c.query;
        fake->replies.clear();
    }
}

// Method names match case-sensitively, so "get" is refused like the others. Allow lists the three
// methods served under this path.
TEST_F(RulesHandlers, OnlyGetLists) {
    for (const char* method : {"POST", "HEAD", "DELETE", "get"}) {
        http::Request r;
        r.method = method;
        r.path = "/api/rules";
        http::Response w = runHandler(handleRules, app, r);
        EXPECT_EQ(w.status, 405) << method;
        EXPECT_EQ(w.headers.get("Allow"), "GET, POST, DELETE");
    }
    EXPECT_TRUE(fake->calls.empty());
}

// The fake waits until its limit or until clientGone fires. The timer fires it after 20 ms on the
// same io_context, so the handler reports cancellation as a 502 instead of waiting out the limit.
TEST_F(RulesHandlers, DepartingClientCancelsTheListing) {
    fake->hang = true;
    http::Request r;
    r.method = "GET";
    r.path = "/api/rules";
    r.clientGone = std::make_shared<http::ClientGone>();
    boost::asio::io_context io;
    boost::asio::steady_timer later(io, std::chrono::milliseconds(20));
    later.async_wait([gone = r.clientGone](boost::system::error_code) { gone->fire(); });
    http::Response w;
    testing_support::runOn(io, handleRules(app, r, w));
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(w.body, "{\"error\":\"firewall command timed out: context canceled\"}\n");
}

// ---- POST /api/rules/mutate -----------------------------------------------------------------

TEST_F(RulesHandlers, MutationPathsAndMethods) {
    // Any path other than exactly /api/rules/mutate, even one with a trailing slash, gets 404
    // before the method is looked at. The exact path with GET then gets 405.
    for (const char* path : {"/api/rules/mutate/", "/api/rules/other", "/api/rules/"}) {
        http::Response w = mutate("{}", path, "GET");
        EXPECT_EQ(w.status, 404) << path;
        EXPECT_EQ(w.body, "404 page not found\n") << path;
    }
    http::Response w = mutate("", "/api/rules/mutate", "GET");
    EXPECT_EQ(w.status, 405);
    EXPECT_TRUE(fake->calls.empty());
}

// The cases show the order of checks: table before chain, chain length (1 to 28) before its
// characters, operation before line, line before expected_spec, and expected_spec before the
// rule's fields. Unknown fields are refused even inside rule. An unknown target gives 404, not
// 400. No case runs any command.
TEST_F(RulesHandlers, RefusedBeforeAnyCommand) {
    struct Case {
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"", 400, "invalid JSON: EOF"},
        {R"({"operation":"add","line":"3"})", 400, ""},  // decoder message, checked by prefix below
        {R"({"rule":{"port":"22"}})", 400, R"(invalid JSON: json: unknown field \"port\")"},
        {R"({"command":"iptables -F"})", 400, R"(invalid JSON: json: unknown field \"command\")"},
        {R"({"operation":"add"} {})", 400, "request must contain exactly one JSON value"},
        {R"({"table":"FILTER","chain":"","operation":"bogus"})", 400, "unsupported table"},
        {R"({"chain":"","operation":"bogus"})", 400, "chain must be between 1 and 28 characters"},
        {R"({"chain":"abcdefghijklmnopqrstuvwxyz123"})", 400, "chain must be between 1 and 28 characters"},
        {R"({"chain":"9lives","operation":"add"})", 400, "chain contains unsupported characters"},
        {R"({"chain":"a b"})", 400, "chain contains unsupported characters"},
        {R"({"chain":"INPUT","operation":"Add"})", 400, "operation must be add, replace, or delete"},
        {R"({"chain":"INPUT","operation":"DELETE","line":1,"expected_spec":"-j DROP"})", 400,
         "operation must be add, replace, or delete"},
        {R"({"chain":"INPUT","operation":"replace","line":0,"expected_spec":""})", 400,
         "line must be a positive number"},
        {R"({"chain":"INPUT","operation":"delete","line":-4})", 400, "line must be a positive number"},
        {R"({"chain":"INPUT","operation":"replace","line":2,"rule":{"protocol":"bogus"}})", 400,
         "expected_spec is required when replacing a rule"},
        {R"({"chain":"INPUT","operation":"delete","line":2})", 400, "expected_spec is required when deleting a rule"},
        {R"({"chain":"INPUT","operation":"replace","line":2,"expected_spec":"-j DROP","rule":{"target":"DROP"}})",
         400, "protocol must be all, tcp, udp, or icmp"},
        {R"({"chain":"INPUT","operation":"add","rule":{"protocol":"","target":""}})", 400,
         "protocol must be all, tcp, udp, or icmp"},
        {R"({"chain":"INPUT","operation":"add","rule":{"protocol":"tcp","target":"LOG"}})", 400,
         "target must be ACCEPT, DROP, or REJECT"},
        {R"({"chain":"INPUT","operation":"add","rule":{"protocol":"tcp","source":"2001:db8::1","target":"DROP"}})",
         400, "-s must be an IP address or CIDR range"},
        {R"({"chain":"INPUT","operation":"add","rule":{"protocol":"tcp","destination":"01.2.3.4","target":"DROP"}})",
         400, "-d must be an IP address or CIDR range"},
        {R"({"chain":"INPUT","operation":"add","rule":{"protocol":"icmp","destination_port":"22","target":"DROP"}})",
         400, "destination ports require tcp or udp"},
        {R"({"chain":"INPUT","operation":"add","rule":{"protocol":"tcp","destination_port":":8000","target":"DROP"}})",
         400, "destination port must be 1-65535 or a valid range"},
        {R"({"target":"ffffffffffffffffffffffffffffffff","chain":"INPUT","operation":"delete","line":1,)"
         R"("expected_spec":"-j DROP"})",
         404, "saved connection not found"},
        {R"({"target":"Local","chain":"INPUT","operation":"add","rule":{"protocol":"tcp","target":"DROP"}})", 404,
         "saved connection not found"},
    };
    for (const Case& c : cases) {
        http::Response w = mutate(c.body);
        EXPECT_EQ(w.status, c.status) << c.body;
        // An empty expected message marks the case where line has the wrong type. Its decoder text
        // is checked only by prefix: rfind at position 0 returns 0 only when the body starts with
        // the prefix.
        if (c.error.empty())
            EXPECT_EQ(w.body.rfind("{\"error\":\"invalid JSON: ", 0), 0u) << w.body;
        else
            EXPECT_EQ(w.body, "{\"error\":\"" + c.error + "\"}\n") << c.body;
    }
    EXPECT_TRUE(fake->calls.empty());
}

// The protocol is written lowercase and the target uppercase in the command. Source and port
// become -s and --dport, in that order, after -p.
TEST_F(RulesHandlers, AddRunsOneCommand) {
    // "add" ignores line and expected_spec, whatever they hold.
    http::Response w = mutate(
        R"({"chain":"INPUT","operation":"add","line":-7,"expected_spec":"x",)"
        R"("rule":{"protocol":"TCP","source":"198.51.100.0/24","destination_port":"22","target":"accept"}})");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "{\"status\":\"applied\"}\n");
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(callArgs(0), (Args{"-w", "-t", "filter", "-A", "INPUT", "-p", "tcp", "-s", "198.51.100.0/24", "--dport",
                                 "22", "-j", "ACCEPT"}));

    // With LocalSudo on, the program is sudo and "-n --" comes before iptables. The table comes
    // from DefaultTable because the body names none.
    app.config.LocalSudo = true;
    app.config.DefaultTable = "nat";
    fake->calls.clear();
    mutate(R"({"chain":"PREROUTING","operation":"add","rule":{"protocol":"all","target":"DROP"}})");
    EXPECT_EQ(fake->calls.at(0).program, "sudo");
    EXPECT_EQ(callArgs(0),
              (Args{"-n", "--", "iptables", "-w", "-t", "nat", "-A", "PREROUTING", "-p", "all", "-j", "DROP"}));
}

TEST_F(RulesHandlers, ReplaceAndDeleteCheckTheListedRuleFirst) {
    fake->reply(0, kListing);
    http::Response w = mutate(
        R"({"chain":"INPUT","operation":"replace","line":3,"expected_spec":"-s 198.51.100.0/24 -j DROP",)"
        R"("rule":{"protocol":"udp","destination":"203.0.113.9","destination_port":"53","target":"REJECT"}})");
    EXPECT_EQ(w.status, 200) << w.body;
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(callArgs(0), (Args{"-w", "-t", "filter", "-S"}));
    EXPECT_EQ(callArgs(1), (Args{"-w", "-t", "filter", "-R", "INPUT", "3", "-p", "udp", "-d", "203.0.113.9", "--dport",
                                 "53", "-j", "REJECT"}));

    // "delete" ignores "rule", even when it holds invalid values.
    fake->calls.clear();
    fake->reply(0, kListing);
    w = mutate(R"({"chain":"web_in","operation":"delete","line":1,"expected_spec":"-j RETURN",)"
               R"("rule":{"protocol":"bogus","source":"nope"}})");
    EXPECT_EQ(w.status, 200) << w.body;
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(callArgs(1), (Args{"-w", "-t", "filter", "-D", "web_in", "1"}));
}

// Each body names something the listing does not show at that chain and line: a trailing blank,
// the wrong line, a line past INPUT's four rules, different case, and a chain with no rules. Each
// gets 409 with only the listing run.
TEST_F(RulesHandlers, StaleRulesAreRefusedWith409) {
    const char* bodies[] = {
        R"({"chain":"INPUT","operation":"delete","line":3,"expected_spec":"-s 198.51.100.0/24 -j DROP "})",
        R"({"chain":"INPUT","operation":"delete","line":2,"expected_spec":"-s 198.51.100.0/24 -j DROP"})",
        R"({"chain":"INPUT","operation":"delete","line":5,"expected_spec":"-j DROP"})",
        R"({"chain":"web_in","operation":"delete","line":1,"expected_spec":"-j return"})",
        R"({"chain":"OUTPUT","operation":"replace","line":1,"expected_spec":"-j RETURN",)"
        R"("rule":{"protocol":"tcp","target":"DROP"}})",
    };
    for (const char* body : bodies) {
        fake->calls.clear();
        fake->reply(0, kListing);
        http::Response w = mutate(body);
        EXPECT_EQ(w.status, 409) << body;
        EXPECT_EQ(w.body, "{\"error\":\"rule changed since it was loaded; refresh and try again\"}\n");
        EXPECT_EQ(fake->calls.size(), 1u) << "only the listing may run";
    }
}

// The first reply fails the listing itself, so the delete never runs and only one call is
// recorded. Next comes a passing listing with a failing delete. Last, an add, which needs no
// listing, receives a deadline result.
TEST_F(RulesHandlers, CommandFailuresAre502) {
    const std::string del = R"({"chain":"INPUT","operation":"delete","line":1,"expected_spec":"-i lo -j ACCEPT"})";
    fake->reply(255, "Host key verification failed.\n");
    http::Response w = mutate(del);
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(w.body, "{\"error\":\"firewall command failed: Host key verification failed.\"}\n");
    EXPECT_EQ(fake->calls.size(), 1u);

    fake->calls.clear();
    fake->reply(0, kListing);
    fake->reply(1, "iptables: Index of deletion too big.\n");
    w = mutate(del);
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(w.body, "{\"error\":\"firewall command failed: iptables: Index of deletion too big.\"}\n");

    // Only the ending is set, and that alone gives the timed-out message.
    firewall::ProgramResult late;
    late.ending = firewall::Ending::DeadlineExceeded;
    fake->replies.push_back(late);
    w = mutate(R"({"chain":"INPUT","operation":"add","rule":{"protocol":"tcp","target":"DROP"}})");
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(w.body, "{\"error\":\"firewall command timed out: context deadline exceeded\"}\n");
}

// Every word is single-quoted, including line numbers and the open port range "1024:". The
// lowercase target is still uppercased before quoting.
TEST_F(RulesHandlers, RemoteChangesQuoteEveryWord) {
    fake->reply(0, kListing);
    http::Response w = mutate("{\"target\":\"" + kRemote +
                              R"(","table":"filter","chain":"INPUT","operation":"replace","line":2,)"
                              R"("expected_spec":"-p tcp -m tcp --dport 22 -j ACCEPT",)"
                              R"("rule":{"protocol":"tcp","destination_port":"1024:","target":"drop"}})");
    EXPECT_EQ(w.status, 200) << w.body;
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[1].program, "ssh");
    EXPECT_EQ(fake->calls[1].args.back(),
              "'sudo' '-n' 'iptables' '-w' '-t' 'filter' '-R' 'INPUT' '2' '-p' 'tcp' '--dport' '1024:' '-j' 'DROP'");
}
