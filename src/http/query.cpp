/*
 * Decodes query components with '+' as a blank, and scans a raw query for the first well-formed
 * pair with a given name.
 */
#include "http/query.h"

#include "http/request_target.h"

namespace http {

std::optional<std::string> unescapeQueryComponent(std::string_view text) {
    Result<std::string> decoded = percentDecode(text, Plus::Blank);
    if (!decoded) return std::nullopt;
    return std::move(decoded.value());
}

std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view name) {
    while (!rawQuery.empty()) {
        std::size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        // An empty pair, as in "a=1&&b=2", or one holding ';' is dropped before any decoding.
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        std::size_t eq = pair.find('=');
        std::optional<std::string> key = unescapeQueryComponent(pair.substr(0, eq));
        if (!key) continue;
        // A pair without '=' reads as an empty value, so the query "flag" yields "" for the name
        // "flag".
        std::optional<std::string> value =
            unescapeQueryComponent(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!value) continue;
        if (*key == name) return value;
    }
    return std::nullopt;
}

}  // namespace http
