#pragma once
// Reading parameters from a raw query string ("a=1&b=x+y%21").
#include <optional>
#include <string>
#include <string_view>

namespace http {

// Decodes "+" as a blank and "%XX" as the byte XX; nullopt for a malformed escape.
std::optional<std::string> unescapeQueryComponent(std::string_view text);

// The first value of the parameter `name`, decoded; nullopt when it is missing. Pairs holding a
// ";" or a malformed escape are skipped, as if they were not there.
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view name);

}  // namespace http
