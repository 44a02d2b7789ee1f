/*
 * Checks the configuration record and saved connections and returns the first failed check as an
 * error message. validateConfig tests the listen address, allowed hosts, account pair, binaries
 * and default table, then each connection in turn, and stops at the first failure. The helpers are
 * pure string tests built on the pattern, host:port and IP-literal parsers. Error messages that
 * show user text pass it through quoteGo.
 */
#include "config/config_validation.h"

#include <array>
#include <unordered_set>

#include "config/config_patterns.h"
#include "config/host_port.h"
#include "config/ip_literal.h"
#include "util/go_quote.h"
#include "util/utf8.h"

namespace {

constexpr std::array<std::string_view, 5> supportedTables = {"filter", "nat", "mangle", "raw", "security"};

// Compares lengths first, then folds only A-Z to lower case, so "LocalHost" equals "localhost"
// while non-ASCII bytes must match exactly.
bool equalFoldASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Digits only, 1 to 65535; leading zeros are harmless.
bool validListenPort(std::string_view port) {
    if (port.empty()) return false;
    unsigned long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // The check runs after every digit, so the value stays small: "70000" fails at its fifth
        // digit, and "0008090" gives 8090.
        if (value > 65535) return false;
    }
    // All-zero text such as "0" or "000" reaches here as 0 and fails.
    return value >= 1;
}

// A listen host must name one interface: localhost or a specific address, never a wildcard.
bool specificListenHost(std::string_view host) {
    if (equalFoldASCII(host, "localhost")) return true;
    IPLiteral ip = parseIPLiteral(host);
    return ip.valid && !ip.unspecified;
}

Status validateListenAddr(std::string_view listenAddr) {
    Result<HostPort> split = splitHostPort(listenAddr);
    if (!split) return wrapError("listen_addr must be host:port", split.error());
    if (!validListenPort(split->port)) return Error{"listen_addr port must be between 1 and 65535"};
    if (!specificListenHost(split->host))
        return Error{"listen_addr must use localhost or a specific interface IP; wildcard addresses are not allowed"};
    return std::nullopt;
}

std::string_view trimBrackets(std::string_view s) {
    while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool validTable(std::string_view table) {
    for (std::string_view t : supportedTables)
        if (t == table) return true;
    return false;
}

bool validUsername(std::string_view username) { return matchesUsername(username); }

bool validBinary(std::string_view value) {
    // The explicit length of 3 keeps the NUL in the search set; a plain C string literal would end
    // at it.
    if (value.empty() || value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
    // For example, "iptables" and "/opt/my tools/iptables" pass, but "my iptables" fails.
    return value.find(' ') == std::string_view::npos || value.front() == '/';
}

bool safeAllowedHost(std::string_view host) {
    // A colon rejects the entry before any parsing, so a bracketed IPv6 literal such as [::1] can
    // never pass here.
    if (host.empty() || host.find_first_of(" /:@\r\n\t") != std::string_view::npos) return false;
    // Brackets are trimmed only for the IP parse. Any other text goes to the host-name pattern
    // unchanged.
    if (parseIPLiteral(trimBrackets(host)).valid) return true;
    return matchesSafeHost(host);
}

Status validateConnection(const Connection& c) {
    if (!matchesConnectionID(c.ID)) return Error{"id must be a 32-character hexadecimal value"};
    // The length is counted in bytes, so 80 multi-byte characters can exceed it. A name of only
    // spaces trims to empty and fails.
    if (utf8::trimSpace(c.Name).empty() || c.Name.size() > 80) return Error{"name must be between 1 and 80 characters"};
    if (!matchesSafeHost(c.Host)) return Error{"host must be a hostname or IPv4 address (IPv6 is not supported yet)"};
    if (c.Port == 0) return Error{"port must be between 1 and 65535"};
    if (!matchesSafeUser(c.User)) return Error{"user contains unsupported characters"};
    return std::nullopt;
}

Status validateConfig(const Config& cfg) {
    if (Status s = validateListenAddr(cfg.ListenAddr)) return s;
    for (const std::string& host : cfg.AllowedHosts)
        if (!safeAllowedHost(host)) return Error{"invalid allowed_hosts entry " + quoteGo(host)};
    // Comparing the two emptiness flags catches the case where exactly one of the pair is set.
    if (cfg.AdminUsername.empty() != cfg.PasswordHash.empty())
        return Error{"admin_username and password_hash must both be set or both be empty"};
    if (!cfg.AdminUsername.empty() && !validUsername(cfg.AdminUsername))
        return Error{"admin_username must be 3-64 letters, numbers, dots, underscores, or hyphens"};
    if (!validBinary(cfg.IPTablesBinary) || !validBinary(cfg.SSHBinary) || !validBinary(cfg.SudoBinary))
        return Error{"iptables_binary, sudo_binary, and ssh_binary must be executable names or absolute paths"};
    if (!validTable(cfg.DefaultTable)) return Error{"unsupported default_table " + quoteGo(cfg.DefaultTable)};
    // The set holds views into cfg's strings, which outlive the loop. A repeated id is reported
    // only after its connection has passed validateConnection.
    std::unordered_set<std::string_view> seen;
    for (const Connection& c : cfg.Connections) {
        if (Status s = validateConnection(c)) return wrapError("connection " + quoteGo(c.Name), *s);
        if (!seen.insert(c.ID).second) return Error{"duplicate connection id " + quoteGo(c.ID)};
    }
    return std::nullopt;
}
