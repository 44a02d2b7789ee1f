#pragma once
// The configuration record and a saved remote host, in the order their keys are written.
#include <cstdint>
#include <string>
#include <vector>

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
    // The three account fields are left out of the file while empty.
    std::string AdminUsername;
    std::string PasswordHash;
    std::string SetupTokenHash;
};
