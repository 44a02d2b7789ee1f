/*
 * Works out where the configuration file lives: $XDG_CONFIG_HOME when it is set and absolute,
 * otherwise $HOME/.config, with palisor/config.json appended and the result cleaned as text.
 * configPathFrom takes both values as arguments. configPath reads them from the environment, where
 * an unset variable counts as empty.
 */
#include <cstdlib>

#include "config/config.h"
#include "config/path_text.h"

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

Result<std::string> userConfigDir(std::string_view xdgConfigHome, std::string_view home) {
    if (!xdgConfigHome.empty()) {
        // A relative XDG value is an error; it does not fall back to $HOME.
        if (xdgConfigHome[0] != '/') return Error{"path in $XDG_CONFIG_HOME is relative"};
        return std::string(xdgConfigHome);
    }
    if (home.empty()) return Error{"neither $XDG_CONFIG_HOME nor $HOME are defined"};
    return std::string(home) + "/.config";
}

}  // namespace

Result<std::string> configPathFrom(std::string_view xdgConfigHome, std::string_view home) {
    Result<std::string> dir = userConfigDir(xdgConfigHome, home);
    if (!dir) return wrapError("resolve user config directory", dir.error());
    return cleanPath(*dir + "/palisor/config.json");
}

Result<std::string> configPath() { return configPathFrom(environment("XDG_CONFIG_HOME"), environment("HOME")); }
