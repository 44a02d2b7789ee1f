#pragma once
// Whole-text pattern tests, ASCII only: a text ending in a line feed or holding any non-ASCII
// byte never matches.
#include <string_view>

// ^[a-f0-9]{32}$
bool matchesConnectionID(std::string_view text);
// ^[A-Za-z0-9][A-Za-z0-9.-]*$
bool matchesSafeHost(std::string_view text);
// ^[A-Za-z_][A-Za-z0-9_.-]*[$]?$
bool matchesSafeUser(std::string_view text);
// ^[A-Za-z0-9._-]{3,64}$
bool matchesUsername(std::string_view text);
