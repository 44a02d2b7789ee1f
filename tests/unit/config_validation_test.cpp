/*
 * Tests the configuration checks one rule at a time. validateConfig is driven from defaultConfig()
 * with single changes and must report only the first failing rule. validateConnection is tested
 * the same way from a good connection. The smaller matchers, the host and binary checks, the table
 * list and the host:port splitter are tested with tables of inputs and expected verdicts, and
 * messages are compared exactly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/config.h"

namespace {

// Success is an empty Status, shown as empty text, so each table can list "" for a pass.
std::string messageOf(const Status& s) { return s ? s->message : ""; }

// The default id is 32 lower-case hex digits, so every field is valid until a case changes one.
Connection goodConnection(std::string id = "0123456789abcdef0123456789abcdef") {
    return Connection{std::move(id), "Web", "web-1.example", 22, "deploy"};
}

}  // namespace

// The host must be localhost in any letter case, or a literal IP that is not unspecified; other
// names, an empty host, zoned IPv6 and zero-padded IPv4 all count as wildcard. The port must be
// decimal digits in 1..65535, with leading zeros allowed and no sign.
TEST(ValidateConfig, ListenAddress) {
    const std::string host = "listen_addr must be host:port: ";
    const std::string port = "listen_addr port must be between 1 and 65535";
    const std::string wildcard =
        "listen_addr must use localhost or a specific interface IP; wildcard addresses are not allowed";
    struct Case { std::string addr, message; } cases[] = {
        {"LOCALHOST:8090", ""},
        {"10.1.2.3:8090", ""},
        {"[::1]:8090", ""},
        {"[::ffff:127.0.0.1]:80", ""},
        {"127.0.0.1:065535", ""},
        {"0.0.0.0:8090", wildcard},
        {"[::]:8090", wildcard},
        {"[::ffff:0.0.0.0]:8090", wildcard},
        {":8090", wildcard},
        {"gateway:8090", wildcard},
        {"[fe80::1%eth0]:8090", wildcard},
        {"010.1.2.3:8090", wildcard},
        {"::1:8090", host + "address ::1:8090: too many colons in address"},
        {"127.0.0.1", host + "address 127.0.0.1: missing port in address"},
        {"", host + "missing port in address"},
        {"127.0.0.1:0", port},
        {"127.0.0.1:65536", port},
        {"127.0.0.1:", port},
        {"127.0.0.1:+8090", port},
        {"127.0.0.1:99999999999999999999", port},
    };
    for (const auto& c : cases) {
        Config cfg = defaultConfig();
        cfg.ListenAddr = c.addr;
        EXPECT_EQ(messageOf(validateConfig(cfg)), c.message) << c.addr;
    }
}

// Each case changes the defaults once; the last case sets three faults and only the allowed_hosts
// one is reported, so hosts are checked before the account and table rules.
TEST(ValidateConfig, RestInOrder) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer.
        void (*change)(Config&);
        std::string message;
    } cases[] = {
        {"defaults", [](Config&) {}, ""},
        {"bad allowed host", [](Config& c) { c.AllowedHosts = {"ok.example", "a b"}; },
         "invalid allowed_hosts entry \"a b\""},
        {"user without hash", [](Config& c) { c.AdminUsername = "admin"; },
         "admin_username and password_hash must both be set or both be empty"},
        {"hash without user", [](Config& c) { c.PasswordHash = "$2a$12$x"; },
         "admin_username and password_hash must both be set or both be empty"},
        {"short user name",
         [](Config& c) {
             c.AdminUsername = "ab";
             c.PasswordHash = "x";
         },
         "admin_username must be 3-64 letters, numbers, dots, underscores, or hyphens"},
        {"account set", [](Config& c) { c.AdminUsername = "admin"; c.PasswordHash = "anything"; }, ""},
        {"ssh binary with space", [](Config& c) { c.SSHBinary = "fw tools"; },
         "iptables_binary, sudo_binary, and ssh_binary must be executable names or absolute paths"},
        {"empty sudo binary", [](Config& c) { c.SudoBinary = ""; },
         "iptables_binary, sudo_binary, and ssh_binary must be executable names or absolute paths"},
        {"upper-case table", [](Config& c) { c.DefaultTable = "FILTER"; }, "unsupported default_table \"FILTER\""},
        {"port 0",
         [](Config& c) {
             c.Connections = {goodConnection()};
             c.Connections[0].Port = 0;
         },
         "connection \"Web\": port must be between 1 and 65535"},
        {"duplicate id",
         [](Config& c) { c.Connections = {goodConnection(), goodConnection()}; },
         "duplicate connection id \"0123456789abcdef0123456789abcdef\""},
        {"invalid before duplicate",
         [](Config& c) {
             // Two identical connections whose second is also invalid: its own fault is reported
             // rather than the duplicate id, its name with tab and newline still passes the name
             // rule, and the message quotes that name with \t and \n escaped.
             c.Connections = {goodConnection(), goodConnection()};
             c.Connections[1].Name = "\tTab\n";
             c.Connections[1].User = "";
         },
         "connection \"\\tTab\\n\": user contains unsupported characters"},
        {"first failing step wins",
         [](Config& c) {
             c.DefaultTable = "nope";
             c.AdminUsername = "admin";
             c.AllowedHosts = {"::1"};
         },
         "invalid allowed_hosts entry \"::1\""},
    };
    for (const auto& c : cases) {
        Config cfg = defaultConfig();
        c.change(cfg);
        EXPECT_EQ(messageOf(validateConfig(cfg)), c.message) << c.what;
    }
}

// Each case changes one field of a good connection, and the last case shows that id is checked
// before port when both are wrong.
TEST(ValidateConnection, FirstFailureAlone) {
    // Forty copies of a two-byte UTF-8 letter make 80 bytes; with 80 plain bytes passing and 81
    // failing, the cases fit a limit of 80 bytes rather than 80 characters.
    std::string twoByte40;
    for (int i = 0; i < 40; ++i) twoByte40 += "\xc3\xa4";
    struct Case {
        const char* what;
        std::function<void(Connection&)> change;
        std::string message;
    } cases[] = {
        {"valid", [](Connection&) {}, ""},
        {"upper-case id", [](Connection& c) { c.ID = "0123456789ABCDEF0123456789ABCDEF"; },
         "id must be a 32-character hexadecimal value"},
        {"short id", [](Connection& c) { c.ID = "0123"; }, "id must be a 32-character hexadecimal value"},
        {"spaces only", [](Connection& c) { c.Name = "   "; }, "name must be between 1 and 80 characters"},
        {"unicode spaces only", [](Connection& c) { c.Name = "\xe3\x80\x80\xc2\xa0"; },
         "name must be between 1 and 80 characters"},
        {"40 two-byte characters", [&](Connection& c) { c.Name = twoByte40; }, ""},
        {"41 two-byte characters", [&](Connection& c) { c.Name = twoByte40 + "\xc3\xa4"; },
         "name must be between 1 and 80 characters"},
        {"80 bytes", [](Connection& c) { c.Name = std::string(80, 'n'); }, ""},
        {"81 bytes counting padding", [](Connection& c) { c.Name = " " + std::string(80, 'n'); },
         "name must be between 1 and 80 characters"},
        {"ipv6 host", [](Connection& c) { c.Host = "::1"; },
         "host must be a hostname or IPv4 address (IPv6 is not supported yet)"},
        {"host with leading dash", [](Connection& c) { c.Host = "-h"; },
         "host must be a hostname or IPv4 address (IPv6 is not supported yet)"},
        {"port 0", [](Connection& c) { c.Port = 0; }, "port must be between 1 and 65535"},
        {"empty user", [](Connection& c) { c.User = ""; }, "user contains unsupported characters"},
        {"machine account", [](Connection& c) { c.User = "host$"; }, ""},
        {"id checked before port",
         [](Connection& c) {
             c.ID = "";
             c.Port = 0;
         },
         "id must be a 32-character hexadecimal value"},
    };
    // Every case starts from a fresh good connection, so earlier changes never carry over.
    for (const auto& c : cases) {
        Connection conn = goodConnection();
        c.change(conn);
        EXPECT_EQ(messageOf(validateConnection(conn)), c.message) << c.what;
    }
}

// Brackets around an IPv4 address are accepted even when reversed, but bracketed names and IPv6
// are not; the text must be ASCII with no port, space, slash, @, underscore, control character or
// leading dash.
TEST(SafeAllowedHost, Entries) {
    struct Case { std::string host; bool ok; } cases[] = {
        {"console.internal", true}, {"10.0.0.5", true},     {"[10.0.0.5]", true},
        {"]10.0.0.5[", true},       {"Host-1", true},       {"", false},
        {"host:8090", false},       {"::1", false},         {"[::1]", false},
        {"-bad", false},            {"under_score", false}, {"a b", false},
        {"a/b", false},             {"u@h", false},         {"h\t", false},
        {"h\n", false},             {"[]", false},          {"[host]", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(safeAllowedHost(c.host), c.ok) << c.host;
}

// A bare name may not contain a space but an absolute path may; newline, carriage return and NUL
// are refused, while tab is allowed. The NUL case passes length 5 so the byte survives in the
// string.
TEST(ValidBinary, Values) {
    struct Case { std::string value; bool ok; } cases[] = {
        {"iptables", true},
        {"/usr/sbin/iptables", true},
        {"/opt/fw tools/iptables", true},
        {"fw tools", false},
        {"", false},
        {"ipt\nables", false},
        {"/usr/sbin/ipt\r", false},
        {std::string("ipt\0x", 5), false},
        {"ipt\tables", true},
    };
    for (const auto& c : cases) EXPECT_EQ(validBinary(c.value), c.ok) << c.value;
}

// Each matcher must cover the whole text, so a trailing newline fails. Users start with a letter
// or underscore and may end with a single $; usernames are 3 to 64 characters.
TEST(Patterns, WholeTextASCII) {
    struct Case {
        bool (*match)(std::string_view);
        std::string text;
        bool ok;
    } cases[] = {
        {matchesConnectionID, "0123456789abcdef0123456789abcdef", true},
        {matchesConnectionID, "0123456789abcdef0123456789abcdeg", false},
        {matchesConnectionID, "0123456789abcdef0123456789abcdef\n", false},
        {matchesSafeHost, "a", true},
        {matchesSafeHost, "1.2.3.4", true},
        {matchesSafeHost, ".a", false},
        {matchesSafeHost, "a\n", false},
        {matchesSafeUser, "_svc", true},
        {matchesSafeUser, "a.b-c_d$", true},
        {matchesSafeUser, "1user", false},
        {matchesSafeUser, "$", false},
        {matchesSafeUser, "a$$", false},
        {matchesSafeUser, "a$b", false},
        {matchesSafeUser, "r\xc3\xb6ot", false},
        {matchesUsername, "abc", true},
        {matchesUsername, std::string(64, 'a'), true},
        {matchesUsername, std::string(65, 'a'), false},
        {matchesUsername, "ab", false},
        {matchesUsername, "a b", false},
        {matchesUsername, "adm\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.match(c.text), c.ok) << c.text;
}

// Membership is exact: different letter case, a trailing space, empty text and other table names
// such as broute all fail.
TEST(ValidTable, ExactMembers) {
    for (const char* t : {"filter", "nat", "mangle", "raw", "security"}) EXPECT_TRUE(validTable(t)) << t;
    for (const char* t : {"Filter", "", "broute", "filter "}) EXPECT_FALSE(validTable(t)) << t;
}

// Brackets are removed from the host, and an empty host or port is accepted; errors quote the
// address except for empty input.
TEST(SplitHostPort, LikeListenAddresses) {
    struct Case { std::string in, host, port, error; } cases[] = {
        {"127.0.0.1:8090", "127.0.0.1", "8090", ""},
        {"[::1]:8090", "::1", "8090", ""},
        {":80", "", "80", ""},
        {"host:", "host", "", ""},
        {"[]:1", "", "1", ""},
        {"host", "", "", "address host: missing port in address"},
        {"", "", "", "missing port in address"},
        {"[::1]", "", "", "address [::1]: missing port in address"},
        {"[::1]x:80", "", "", "address [::1]x:80: missing port in address"},
        {"[::1]:80:90", "", "", "address [::1]:80:90: too many colons in address"},
        {"a:b:c", "", "", "address a:b:c: too many colons in address"},
        {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
        {"[a[b]:80", "", "", "address [a[b]:80: unexpected '[' in address"},
        {"a]:80", "", "", "address a]:80: unexpected ']' in address"},
        {"a[:80", "", "", "address a[:80: unexpected '[' in address"},
    };
    for (const auto& c : cases) {
        // On success both parts are compared; on failure only the message is.
        Result<HostPort> r = splitHostPort(c.in);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.in << ": " << r.error().message;
            EXPECT_EQ(r->host, c.host) << c.in;
            EXPECT_EQ(r->port, c.port) << c.in;
        } else {
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().message, c.error) << c.in;
        }
    }
}
