/*
 * Checks where the configuration file is placed and the lexical path helpers: $XDG_CONFIG_HOME
 * wins over $HOME, both are cleaned, and palisor/config.json is appended.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/path_text.h"

TEST(ConfigPath, FromEnvironmentValues) {
    // Only the XDG value must be absolute; a relative home such as home/../x is cleaned to x and
    // used.
    struct Case { std::string xdg, home, result; } cases[] = {
        {"", "/home/ops", "/home/ops/.config/palisor/config.json"},
        {"/srv/conf/", "/home/ops", "/srv/conf/palisor/config.json"},
        {"//srv//./a/../conf", "", "/srv/conf/palisor/config.json"},
        {"/", "", "/palisor/config.json"},
        {"", "/", "/.config/palisor/config.json"},
        {"", "home/../x", "x/.config/palisor/config.json"},
        {"conf", "/home/ops", "error: resolve user config directory: path in $XDG_CONFIG_HOME is relative"},
        {"", "", "error: resolve user config directory: neither $XDG_CONFIG_HOME nor $HOME are defined"},
    };
    for (const auto& c : cases) {
        Result<std::string> p = configPathFrom(c.xdg, c.home);
        EXPECT_EQ(p ? *p : "error: " + p.error().message, c.result) << c.xdg << " | " << c.home;
    }
}

TEST(ConfigPath, ReadsTheEnvironment) {
    std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    Result<std::string> p = configPath();
    // The variable is restored before asserting, so a failure cannot leave it changed for later
    // tests.
    if (xdg.empty()) ::unsetenv("XDG_CONFIG_HOME");
    else ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, "/srv/conf/palisor/config.json");
}

// Cleaning is purely textual: .. at the root is dropped, leading .. in a relative path is kept,
// and empty text becomes a single dot.
TEST(CleanPath, Lexical) {
    struct Case { std::string in, out; } cases[] = {
        {"", "."},         {"/", "/"},         {"//", "/"},          {"a/", "a"},
        {"a//b", "a/b"},   {"./a", "a"},       {"a/.", "a"},         {"a/../b", "b"},
        {"/../a", "/a"},   {"../a", "../a"},   {"a/../..", ".."},    {"../../a/..", "../.."},
        {"/a/b/../../..", "/"}, {"a/b/c/../../d", "a/d"}, {"...", "..."}, {"/a/..b", "/a/..b"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

TEST(DirName, LastElementRemoved) {
    struct Case { std::string in, out; } cases[] = {
        {"config.json", "."}, {"/config.json", "/"}, {"/a/b/config.json", "/a/b"}, {"a//b/", "a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(dirName(c.in), c.out) << c.in;
}
