#pragma once
// The quoted form used in messages ("%q"): double quotes, backslash escapes for quotes,
// backslashes and control characters, \x for invalid bytes, \u/\U for other non-printables.
#include <string>
#include <string_view>

std::string quoteGo(std::string_view text);
