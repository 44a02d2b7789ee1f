/*
 * Writes the record as JSON in a fixed key order. Both lists are always written, even as [], while
 * the three account fields appear only when they are set.
 */
#include "config/config.h"
#include "config/connection_json.h"
#include "util/json_writer.h"

namespace {

void writeOptionalText(JsonWriter& j, std::string_view key, const std::string& value) {
    // Before setup, the file has no admin_username, password_hash or setup_token_hash key;
    // decoding then keeps the empty defaults, so the record reads back unchanged.
    if (!value.empty()) j.key(key).string(value);
}

}  // namespace

std::string encodeConfig(const Config& cfg) {
    JsonWriter j(true);
    j.beginObject();
    j.key("listen_addr").string(cfg.ListenAddr);
    j.key("allowed_hosts").beginArray();
    for (const std::string& host : cfg.AllowedHosts) j.string(host);
    j.endArray();
    j.key("cookie_secure").boolean(cfg.CookieSecure);
    j.key("iptables_binary").string(cfg.IPTablesBinary);
    j.key("sudo_binary").string(cfg.SudoBinary);
    j.key("ssh_binary").string(cfg.SSHBinary);
    j.key("local_sudo").boolean(cfg.LocalSudo);
    j.key("default_table").string(cfg.DefaultTable);
    j.key("connections").beginArray();
    // Each connection is written by the same helper the connection JSON uses.
    for (const Connection& c : cfg.Connections) writeConnectionJSON(j, c);
    j.endArray();
    writeOptionalText(j, "admin_username", cfg.AdminUsername);
    writeOptionalText(j, "password_hash", cfg.PasswordHash);
    writeOptionalText(j, "setup_token_hash", cfg.SetupTokenHash);
    j.endObject();
    return j.take();
}
