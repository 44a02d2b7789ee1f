/*
 * Tests the command-line flag parser and its usage text against a two-flag table that is built
 * fresh for each case. parseFlags writes each FlagSpec's value in place, starting from its
 * default. It returns a FlagOutcome whose kind is Parsed, Help or Failed, and only failures carry
 * a message.
 */
#include "app/flags.h"

#include <gtest/gtest.h>

namespace {
std::vector<FlagSpec> specs() {
    return {{"addr", "string", "HTTP listen address", ""},
            {"config", "string", "JSON configuration file", "/home/ops/.config/palisor/config.json"}};
}
}  // namespace

TEST(Flags, Forms) {
    // One or two dashes and the name=value form all work. Parsing stops at --, at a lone dash or
    // at the first non-flag word, so later flags go unread. A value that begins with a dash is
    // still taken as the value.
    struct Case { std::vector<std::string> args; std::string addr, config; } cases[] = {
        {{"-addr", "127.0.0.1:9000"}, "127.0.0.1:9000", "/home/ops/.config/palisor/config.json"},
        {{"--addr=127.0.0.1:9000"}, "127.0.0.1:9000", "/home/ops/.config/palisor/config.json"},
        {{"-addr="}, "", "/home/ops/.config/palisor/config.json"},
        {{"-addr", "a", "extra", "-config", "y"}, "a", "/home/ops/.config/palisor/config.json"},
        {{"--", "-addr", "a"}, "", "/home/ops/.config/palisor/config.json"},
        {{"-config", "c", "-addr", "-x"}, "-x", "c"},
        {{"-", "-addr", "a"}, "", "/home/ops/.config/palisor/config.json"},
    };
    for (const auto& c : cases) {
        auto flags = specs();
        FlagOutcome out = parseFlags(flags, c.args);
        EXPECT_EQ(out.kind, FlagOutcome::Kind::Parsed);
        EXPECT_EQ(flags[0].value, c.addr);
        EXPECT_EQ(flags[1].value, c.config);
    }
}

// Three dashes or an empty name before = are syntax errors, and any form of help, even with a
// value, gives Help.
TEST(Flags, FaultsAndHelp) {
    struct Case { std::vector<std::string> args; FlagOutcome::Kind kind; std::string message; } cases[] = {
        {{"-h"}, FlagOutcome::Kind::Help, ""},
        {{"--help"}, FlagOutcome::Kind::Help, ""},
        {{"-help=1"}, FlagOutcome::Kind::Help, ""},
        {{"-nope"}, FlagOutcome::Kind::Failed, "flag provided but not defined: -nope"},
        {{"-addr"}, FlagOutcome::Kind::Failed, "flag needs an argument: -addr"},
        {{"---addr"}, FlagOutcome::Kind::Failed, "bad flag syntax: ---addr"},
        {{"-=x"}, FlagOutcome::Kind::Failed, "bad flag syntax: -=x"},
    };
    for (const auto& c : cases) {
        auto flags = specs();
        FlagOutcome out = parseFlags(flags, c.args);
        EXPECT_EQ(out.kind, c.kind) << c.args[0];
        EXPECT_EQ(out.message, c.message);
    }
}

// The default is shown only for a flag whose default is not empty, so -addr has no default suffix.
TEST(Flags, UsageListing) {
    EXPECT_EQ(usageText("./palisor", specs()),
              "Usage of ./palisor:\n"
              "  -addr string\n    \tHTTP listen address\n"
              "  -config string\n    \tJSON configuration file (default \"/home/ops/.config/palisor/config.json\")\n");
}
