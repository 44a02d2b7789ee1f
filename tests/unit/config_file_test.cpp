/*
 * Tests how the configuration file is written, read and rewritten. encodeConfig output is compared
 * as exact text, so key order, indentation and escaping are fixed. loadConfig is driven through
 * real files in a fresh TempDir, covering creation of a missing file and its directories, lenient
 * key matching, the exact wording of parse errors, validation after defaults are filled in, and
 * read failures. The last test shows that a load followed by saveConfig rewrites the file from the
 * record alone.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "config/config.h"
#include "config_test_support.h"

namespace {

// The expected encoding of defaultConfig(): eleven lines with two-space indent and empty lists as
// [], with no account keys, since FullRecord shows that empty ones are left out.
const std::string defaultFile =
    "{\n"
    "  \"listen_addr\": \"127.0.0.1:8090\",\n"
    "  \"allowed_hosts\": [],\n"
    "  \"cookie_secure\": false,\n"
    "  \"iptables_binary\": \"iptables\",\n"
    "  \"sudo_binary\": \"sudo\",\n"
    "  \"ssh_binary\": \"ssh\",\n"
    "  \"local_sudo\": true,\n"
    "  \"default_table\": \"filter\",\n"
    "  \"connections\": []\n"
    "}";

// A valid connection id: 32 lower-case hex digits, as validation requires.
const char* goodID = "00112233445566778899aabbccddeeff";

// Loads `text` from a fresh file and gives the record or the message.
Result<Config> loadText(const TempDir& dir, const std::string& text) {
    // writeFile truncates, so a directory reused across calls sees only the latest text.
    writeFile(dir.path("config.json"), text);
    return loadConfig(dir.path("config.json"));
}

}  // namespace

TEST(EncodeConfig, DefaultsAreElevenLines) {
    EXPECT_EQ(encodeConfig(defaultConfig()), defaultFile);
}

TEST(EncodeConfig, FullRecord) {
    Config cfg = defaultConfig();
    cfg.AllowedHosts = {"a.example", "10.0.0.5"};
    cfg.CookieSecure = true;
    // Fields go in the order id, name, host, port, user; the name carries <, >, & and quotes to
    // exercise escaping.
    cfg.Connections = {Connection{goodID, "Web <1> & \"2\"", "web", 2222, "ops"}};
    cfg.AdminUsername = "admin";
    cfg.PasswordHash = "$2a$12$abc";
    // An empty hash is omitted from the output entirely, while the set account fields are written
    // after connections.
    cfg.SetupTokenHash = "";
    EXPECT_EQ(encodeConfig(cfg),
              "{\n"
              "  \"listen_addr\": \"127.0.0.1:8090\",\n"
              "  \"allowed_hosts\": [\n"
              "    \"a.example\",\n"
              "    \"10.0.0.5\"\n"
              "  ],\n"
              "  \"cookie_secure\": true,\n"
              "  \"iptables_binary\": \"iptables\",\n"
              "  \"sudo_binary\": \"sudo\",\n"
              "  \"ssh_binary\": \"ssh\",\n"
              "  \"local_sudo\": true,\n"
              "  \"default_table\": \"filter\",\n"
              "  \"connections\": [\n"
              "    {\n"
              "      \"id\": \"00112233445566778899aabbccddeeff\",\n"
              "      \"name\": \"Web \\u003c1\\u003e \\u0026 \\\"2\\\"\",\n"
              "      \"host\": \"web\",\n"
              "      \"port\": 2222,\n"
              "      \"user\": \"ops\"\n"
              "    }\n"
              "  ],\n"
              "  \"admin_username\": \"admin\",\n"
              "  \"password_hash\": \"$2a$12$abc\"\n"
              "}");
}

// A missing file is created with the default text, together with each missing parent directory.
TEST(LoadConfig, MissingFileWritesDefaults) {
    TempDir dir;
    const std::string path = dir.path("a/b/config.json");
    // The umask is forced to 022 so the 0600 and 0700 checks cannot pass merely because the
    // runner's umask is strict; it is restored right after the call.
    mode_t before = ::umask(022);
    Result<Config> cfg = loadConfig(path);
    ::umask(before);
    ASSERT_TRUE(cfg) << cfg.error().message;
    EXPECT_EQ(encodeConfig(*cfg), defaultFile);
    EXPECT_EQ(readFile(path), defaultFile);
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(permissionsOf(dir.path("a")), 0700u);
    EXPECT_EQ(permissionsOf(dir.path("a/b")), 0700u);
    // No .config- temporary file may remain after the default file is written.
    EXPECT_TRUE(temporaryNames(dir.path("a/b")).empty());
}

TEST(LoadConfig, FailedWriteOfMissingFileIsReportedUnchanged) {
    TempDir dir;
    // A dangling link reads as missing, and mkdir then finds the name taken, even for root.
    std::filesystem::create_symlink(dir.path("nowhere/x"), dir.path("link"));
    Result<Config> cfg = loadConfig(dir.path("link/config.json"));
    ASSERT_FALSE(cfg);
    // The directory error comes back as it is, with no read or parse prefix added.
    EXPECT_EQ(cfg.error().message, "create config directory: mkdir " + dir.path("link") + ": file exists");
}

// Each case starts from defaultConfig(), applies only its expected changes, and the loaded record
// must encode to the same text.
TEST(LoadConfig, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void(Config&)> expect;  // changes from the defaults
    } cases[] = {
        {"empty object", "{}", [](Config&) {}},
        {"null document", " null ", [](Config&) {}},
        {"empty texts take defaults",
         R"({"listen_addr":"","iptables_binary":"","sudo_binary":"","ssh_binary":"","default_table":""})",
         [](Config&) {}},
        {"booleans kept", R"({"local_sudo":false,"cookie_secure":true})",
         [](Config& c) {
             c.LocalSudo = false;
             c.CookieSecure = true;
         }},
        {"null keeps default", R"({"listen_addr":null,"local_sudo":null})", [](Config&) {}},
        {"null lists", R"({"connections":null,"allowed_hosts":null})", [](Config&) {}},
        {"unknown keys ignored", R"({"colour":"blue","nested":{"a":[1,2]}})", [](Config&) {}},
        {"case-insensitive key", R"({"Listen_Addr":"10.0.0.1:1"})", [](Config& c) { c.ListenAddr = "10.0.0.1:1"; }},
        // A folded key names the same field, so the later member wins whichever is exact.
        {"folded duplicate after exact", R"({"listen_addr":"10.0.0.1:1","LISTEN_ADDR":"10.0.0.2:2"})",
         [](Config& c) { c.ListenAddr = "10.0.0.2:2"; }},
        {"exact duplicate after folded", R"({"LISTEN_ADDR":"10.0.0.2:2","listen_addr":"10.0.0.1:1"})",
         [](Config& c) { c.ListenAddr = "10.0.0.1:1"; }},
        {"last duplicate wins", R"({"default_table":"nat","default_table":"raw"})",
         [](Config& c) { c.DefaultTable = "raw"; }},
        // The earlier occurrence is not read at all, not even for its type.
        {"last duplicate wins, earlier one unread", R"({"local_sudo":1,"local_sudo":false})",
         [](Config& c) { c.LocalSudo = false; }},
        {"list replaces", R"({"allowed_hosts":["b.example"]})", [](Config& c) { c.AllowedHosts = {"b.example"}; }},
        {"connection keys folded, unknown ignored",
         R"({"connections":[{"ID":"00112233445566778899aabbccddeeff","Name":"n","HOST":"h","Port":65535,"user":"u","x":1}]})",
         [](Config& c) { c.Connections = {Connection{goodID, "n", "h", 65535, "u"}}; }},
        {"kelvin sign folds to k", "{\"coo\xe2\x84\xaaie_secure\":true}", [](Config& c) { c.CookieSecure = true; }},
        {"account fields", R"({"admin_username":"admin","password_hash":"h","setup_token_hash":"t"})",
         [](Config& c) {
             c.AdminUsername = "admin";
             c.PasswordHash = "h";
             c.SetupTokenHash = "t";
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Fields that are absent, null or given as empty text keep their defaults, so only the
        // cases that set values change want.
        Config want = defaultConfig();
        c.expect(want);
        Result<Config> got = loadText(dir, c.text);
        ASSERT_TRUE(got) << c.what << ": " << got.error().message;
        // Comparing encodings checks every field at once and shows readable text on a mismatch.
        EXPECT_EQ(encodeConfig(*got), encodeConfig(want)) << c.what;
    }
}

// Errors carry the parse config: prefix, and type mismatches name the JSON kind, the field key and
// the target type, as in string into field local_sudo of type bool.
TEST(LoadConfig, ParseErrors) {
    const std::string p = "parse config: ";
    const std::string u = "parse config: json: cannot unmarshal ";
    // Ports outside 0..65535 quote the number, while fractions and exponents such as 22.0 or 2e1
    // are refused without quoting it, even when the value is whole.
    struct Case { std::string text, message; } cases[] = {
        {"", p + "unexpected end of JSON input"},
        {"  \n", p + "unexpected end of JSON input"},
        {"{\"listen_addr\": ", p + "unexpected end of JSON input"},
        {"{} x", p + "invalid character 'x' after top-level value"},
        {"{\"a\":1,}", p + "invalid character '}' looking for beginning of object key string"},
        {"[]", u + "array into value of type Config"},
        {"\"text\"", u + "string into value of type Config"},
        {"true", u + "bool into value of type Config"},
        {"{\"local_sudo\":\"yes\"}", u + "string into field local_sudo of type bool"},
        {"{\"listen_addr\":8090}", u + "number into field listen_addr of type string"},
        {"{\"allowed_hosts\":\"a\"}", u + "string into field allowed_hosts of type []string"},
        {"{\"allowed_hosts\":[1]}", u + "number into field allowed_hosts of type string"},
        {"{\"connections\":{}}", u + "object into field connections of type []Connection"},
        {"{\"connections\":[\"a\"]}", u + "string into value of type Connection"},
        {"{\"connections\":[{\"port\":65536}]}", u + "number 65536 into field port of type uint16"},
        {"{\"connections\":[{\"port\":-1}]}", u + "number -1 into field port of type uint16"},
        {"{\"connections\":[{\"port\":22.0}]}", u + "number into field port of type uint16"},
        {"{\"connections\":[{\"port\":2e1}]}", u + "number into field port of type uint16"},
        {"{\"connections\":[{\"port\":\"22\"}]}", u + "string into field port of type uint16"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Result<Config> got = loadText(dir, c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().message, c.message) << c.text;
    }
}

// Validation runs on the record after defaults are merged, so a wildcard address, or a connection
// whose missing port stays 0, fails the load.
TEST(LoadConfig, ValidatesAfterCompletion) {
    TempDir dir;
    Result<Config> got = loadText(dir, R"({"listen_addr":"0.0.0.0:8090"})");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "listen_addr must use localhost or a specific interface IP; wildcard addresses are not allowed");
    // There is no port key, so the port is 0, which validation rejects with the connection's name
    // in front.
    got = loadText(dir, R"({"connections":[{"id":"00112233445566778899aabbccddeeff","name":"Web","host":"h","user":"u"}]})");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "connection \"Web\": port must be between 1 and 65535");
}

// A directory fails at read, while a path under a plain file fails at open with not a directory
// and is not treated as missing; both keep the read config prefix.
TEST(LoadConfig, ReadFailures) {
    TempDir dir;
    writeFile(dir.path("plain"), "x");
    struct Case { std::string path, message; } cases[] = {
        {dir.path(), "read config: read " + dir.path() + ": is a directory"},
        {dir.path("plain/config.json"), "read config: open " + dir.path("plain/config.json") + ": not a directory"},
    };
    for (const auto& c : cases) {
        Result<Config> got = loadConfig(c.path);
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error().message, c.message);
    }
}

// Unknown keys are not kept in the record, so saving it writes plain defaults and colour
// disappears.
TEST(LoadConfig, UnknownKeyDroppedAtNextSave) {
    TempDir dir;
    const std::string path = dir.path("config.json");
    writeFile(path, R"({"colour":"blue","connections":null})");
    Result<Config> cfg = loadConfig(path);
    ASSERT_TRUE(cfg) << cfg.error().message;
    // Status is empty on success, so ASSERT_FALSE means the save worked.
    ASSERT_FALSE(saveConfig(path, *cfg));
    EXPECT_EQ(readFile(path), defaultFile);
}
