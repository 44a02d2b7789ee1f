/*
 * Fills the caller's FlagSpec list in place from the arguments and renders a usage listing.
 * usageText prints each spec's current value as its default, so calling it after parseFlags shows
 * the parsed values instead.
 */
#include "app/flags.h"

#include <algorithm>

#include "util/go_quote.h"

FlagOutcome parseFlags(std::vector<FlagSpec>& flags, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", or any argument not starting with "-", ends parsing, and the remaining
        // arguments are left unread.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::size_t hyphens = 1;
        if (arg[1] == '-') {
            hyphens = 2;
            if (arg.size() == 2) break;  // "--" ends the flags
        }
        std::string name = arg.substr(hyphens);
        // Three hyphens ("---x") or a missing name ("-=v") is a syntax fault.
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return {FlagOutcome::Kind::Failed, "bad flag syntax: " + arg};
        std::string value;
        bool hasValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto flag = std::find_if(flags.begin(), flags.end(), [&](const FlagSpec& f) { return f.name == name; });
        if (flag == flags.end()) {
            // -h and -help only ask for help when no flag of that name is defined.
            if (name == "h" || name == "help") return {FlagOutcome::Kind::Help, ""};
            return {FlagOutcome::Kind::Failed, "flag provided but not defined: -" + name};
        }
        // Every flag takes a value, so "-a -b" sets a to "-b" rather than treating -b as a flag.
        if (!hasValue) {
            if (i + 1 >= args.size()) return {FlagOutcome::Kind::Failed, "flag needs an argument: -" + name};
            value = args[++i];
        }
        flag->value = value;
    }
    return {};
}

std::string usageText(const std::string& program, const std::vector<FlagSpec>& flags) {
    std::vector<const FlagSpec*> sorted;
    for (const FlagSpec& f : flags) sorted.push_back(&f);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
    std::string out = "Usage of " + program + ":\n";
    for (const FlagSpec* f : sorted) {
        out += "  -" + f->name + " " + f->typeName + "\n    \t" + f->usage;
        if (!f->value.empty()) out += " (default " + quoteGo(f->value) + ")";
        out += "\n";
    }
    return out;
}
