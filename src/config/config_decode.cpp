/*
 * Decodes the file's JSON into a Config by describing each key as a jsonfields Field bound to a
 * member and passing the list to jsonfields::decodeObject. The record already holds the defaults,
 * so keys absent from the text leave them in place. Connections need a custom field because each
 * element is decoded into a new Connection through its own five-field description.
 */
#include "config/config_decode.h"

#include <array>

#include "util/json_fields.h"

namespace {

using jsonfields::Field;

// The fields refer to members of c, so c must outlive them; the port is read as a 16-bit unsigned
// number.
std::array<Field, 5> connectionFields(Connection& c) {
    return {jsonfields::text("id", c.ID), jsonfields::text("name", c.Name), jsonfields::text("host", c.Host),
            jsonfields::uint16("port", c.Port), jsonfields::text("user", c.User)};
}

// A list in the file replaces the whole list; every element starts from an empty connection.
Field connectionList(std::string_view key, std::vector<Connection>& target) {
    // target is captured by reference and must outlive the Field; key is captured as a view, so
    // its text must outlive the Field too.
    Field f{key, [&target, key](const boost::json::value& v) -> Status {
                if (!v.is_array()) return jsonfields::typeError(v, key, "[]Connection");
                // Elements are collected in a local list, so a bad element returns its error and
                // leaves target unchanged.
                std::vector<Connection> out;
                out.reserve(v.as_array().size());
                for (const boost::json::value& item : v.as_array()) {
                    Connection& c = out.emplace_back();
                    const auto fields = connectionFields(c);
                    // Unknown keys inside a connection are ignored, the same as at the top level.
                    if (Status s = jsonfields::decodeObject(item, fields, jsonfields::Unknown::Ignore, "Connection"))
                        return s;
                }
                target = std::move(out);
                return std::nullopt;
            }};
    f.onNull = [&target] { target.clear(); };
    return f;
}

}  // namespace

Status decodeConfig(std::string_view text, Config& cfg) {
    // A syntax error is returned before any field of cfg is changed.
    Result<boost::json::value> doc = jsonfields::parseDocument(text);
    if (!doc) return doc.error();
    const std::array<Field, 12> fields = {
        jsonfields::text("listen_addr", cfg.ListenAddr),
        jsonfields::textList("allowed_hosts", cfg.AllowedHosts),
        jsonfields::boolean("cookie_secure", cfg.CookieSecure),
        jsonfields::text("iptables_binary", cfg.IPTablesBinary),
        jsonfields::text("sudo_binary", cfg.SudoBinary),
        jsonfields::text("ssh_binary", cfg.SSHBinary),
        jsonfields::boolean("local_sudo", cfg.LocalSudo),
        jsonfields::text("default_table", cfg.DefaultTable),
        connectionList("connections", cfg.Connections),
        jsonfields::text("admin_username", cfg.AdminUsername),
        jsonfields::text("password_hash", cfg.PasswordHash),
        jsonfields::text("setup_token_hash", cfg.SetupTokenHash),
    };
    return jsonfields::decodeObject(*doc, fields, jsonfields::Unknown::Ignore, "Config");
}
