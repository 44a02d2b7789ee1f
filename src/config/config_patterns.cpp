/*
 * Implements the whole-text pattern tests with hand-written ASCII character classes instead of a
 * regex engine. Each test checks the length or the first character, then runs one predicate over
 * the rest through all(). The classes compare against explicit ASCII ranges, so a line feed or any
 * non-ASCII byte never matches.
 */
#include "config/config_patterns.h"

#include <algorithm>

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLower(c) || isUpper(c) || isDigit(c); }

template <class Pred>
bool all(std::string_view s, Pred pred) {
    return std::all_of(s.begin(), s.end(), pred);
}

}  // namespace

bool matchesConnectionID(std::string_view s) {
    // Only lower-case hex digits match, so any of A-F fails.
    return s.size() == 32 && all(s, [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

bool matchesSafeHost(std::string_view s) {
    return !s.empty() && isAlnum(s[0]) &&
           all(s.substr(1), [](char c) { return isAlnum(c) || c == '.' || c == '-'; });
}

bool matchesSafeUser(std::string_view s) {
    // One "$" may close the name (machine accounts); it is not part of the class itself.
    if (!s.empty() && s.back() == '$') s.remove_suffix(1);
    // Once the optional "$" is removed, "$" alone is empty and fails, while "host$" is tested as
    // "host".
    return !s.empty() && (isLower(s[0]) || isUpper(s[0]) || s[0] == '_') &&
           all(s.substr(1), [](char c) { return isAlnum(c) || c == '_' || c == '.' || c == '-'; });
}

bool matchesUsername(std::string_view s) {
    return s.size() >= 3 && s.size() <= 64 &&
           all(s, [](char c) { return isAlnum(c) || c == '.' || c == '_' || c == '-'; });
}
