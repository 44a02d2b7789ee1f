#pragma once
// Command-line flags in the common Go style: -name value, -name=value, one or two hyphens;
// parsing stops at the first non-flag argument or after "--".
#include <string>
#include <vector>

struct FlagSpec {
    std::string name;
    std::string typeName;  // shown in the usage listing ("string")
    std::string usage;
    std::string value;     // the default on entry, the parsed value afterwards
};

struct FlagOutcome {
    enum class Kind { Parsed, Help, Failed } kind = Kind::Parsed;
    std::string message;  // for Failed: one line describing the fault
};

FlagOutcome parseFlags(std::vector<FlagSpec>& flags, const std::vector<std::string>& args);

// "Usage of <program>:" and one entry per flag, sorted by name.
std::string usageText(const std::string& program, const std::vector<FlagSpec>& flags);
