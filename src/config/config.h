#pragma once
// The configuration record, its defaults, where it lives, and how it is read, written and checked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct Connection {
    std::string ID;
    std::string Name;
    std::string Host;
    std::uint16_t Port = 0;
    std::string User;
};

struct Config {
    std::string ListenAddr;
    std::vector<std::string> AllowedHosts;
    bool CookieSecure = false;
    std::string IPTablesBinary;
    std::string SudoBinary;
    std::string SSHBinary;
    bool LocalSudo = false;
    std::string DefaultTable;
    std::vector<Connection> Connections;
    std::string AdminUsername;
    std::string PasswordHash;
    std::string SetupTokenHash;
};

Config defaultConfig();

// Default path of the file: <user config dir>/palisor/config.json.
Result<std::string> configPath();

// Reads, completes and validates the file; writes the defaults there when it is missing.
Result<Config> loadConfig(const std::string& path);

// Writes the whole record through an exclusively created temporary file and a rename.
Status saveConfig(const std::string& path, const Config& cfg);

// The exact bytes saveConfig writes.
std::string encodeConfig(const Config& cfg);

Status validateConfig(const Config& cfg);
Status validateConnection(const Connection& connection);
bool safeAllowedHost(std::string_view host);
bool validBinary(std::string_view value);
bool validUsername(std::string_view username);
bool validTable(std::string_view table);

// 16 random bytes as 32 lowercase hexadecimal digits.
Result<std::string> newConnectionID();

// Whole-text pattern tests (ASCII only).
bool matchesConnectionID(std::string_view text);
bool matchesSafeHost(std::string_view text);
bool matchesSafeUser(std::string_view text);
bool matchesUsername(std::string_view text);

// Splits host:port the way listen addresses and Host values are split ("[::1]:8090" gives ::1).
struct HostPort {
    std::string host;
    std::string port;
};
Result<HostPort> splitHostPort(std::string_view hostport);
