#pragma once
// The configuration record, its defaults, where it lives, and how it is read, written and checked.
// None of these functions keeps state; validation and id generation may run from any thread.
// saveConfig takes no lock: its callers keep saves apart.
#include <string>

#include "config/config_fs.h"
#include "config/config_patterns.h"
#include "config/config_types.h"
#include "config/config_validation.h"
#include "config/host_port.h"
#include "util/random_source.h"
#include "util/result.h"

Config defaultConfig();

// Default path of the file: <user config dir>/palisor/config.json, from $XDG_CONFIG_HOME or $HOME.
Result<std::string> configPath();
// The same from given values of the two variables (empty means unset).
Result<std::string> configPathFrom(std::string_view xdgConfigHome, std::string_view home);

// Reads, completes and validates the file; writes the defaults there when it is missing
// (and then returns them unvalidated).
Result<Config> loadConfig(const std::string& path);

// Writes the whole record through an exclusively created temporary file and a rename; the
// temporary name never outlives the call. `fs` exists so tests can make single steps fail.
Status saveConfig(const std::string& path, const Config& cfg);
Status saveConfigWith(const std::string& path, const Config& cfg, ConfigFileSystem& fs);

// The exact bytes saveConfig writes: indented JSON without a final line feed.
std::string encodeConfig(const Config& cfg);

// 16 random bytes as 32 lowercase hexadecimal digits.
Result<std::string> newConnectionID();
Result<std::string> newConnectionIDFrom(RandomSource& random);
