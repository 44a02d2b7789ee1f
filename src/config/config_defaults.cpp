#include "config/config.h"

Config defaultConfig() {
    Config c;
    c.ListenAddr = "127.0.0.1:8090";
    c.CookieSecure = false;
    c.IPTablesBinary = "iptables";
    c.SudoBinary = "sudo";
    c.SSHBinary = "ssh";
    c.LocalSudo = true;
    c.DefaultTable = "filter";
    return c;
}
