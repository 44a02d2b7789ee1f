/*
 * Supplies the configuration functions with fixed answers: defaults built in code, a path under
 * $HOME, loads and saves that never touch a file, and checks that pass.
 */
#include "config/config.h"

#include <cstdlib>

// Placeholder until the configuration module lands.
Config defaultConfig() {
    Config c;
    c.ListenAddr = "127.0.0.1:8090";
    c.IPTablesBinary = "iptables";
    c.SudoBinary = "sudo";
    c.SSHBinary = "ssh";
    c.LocalSudo = true;
    c.DefaultTable = "filter";
    return c;
}
// With HOME=/home/op this gives /home/op/.config/palisor/config.json; an unset HOME gives
// /tmp/.config/palisor/config.json. XDG_CONFIG_HOME is not read here.
Result<std::string> configPath() { const char* h = std::getenv("HOME"); return std::string(h ? h : "/tmp") + "/.config/palisor/config.json"; }
Result<Config> loadConfig(const std::string&) { return defaultConfig(); }
Status saveConfig(const std::string&, const Config&) { return std::nullopt; }
std::string encodeConfig(const Config&) { return "{}"; }
Status validateConfig(const Config&) { return std::nullopt; }
Status validateConnection(const Connection&) { return std::nullopt; }
bool safeAllowedHost(std::string_view) { return true; }
bool validBinary(std::string_view) { return true; }
bool validUsername(std::string_view) { return true; }
bool validTable(std::string_view) { return true; }
Result<std::string> newConnectionID() { return Error{"not implemented"}; }
bool matchesConnectionID(std::string_view) { return true; }
bool matchesSafeHost(std::string_view) { return true; }
bool matchesSafeUser(std::string_view) { return true; }
bool matchesUsername(std::string_view) { return true; }
// Always fails, so remoteIP uses the whole peer address as the key.
Result<HostPort> splitHostPort(std::string_view) { return Error{"not implemented"}; }
