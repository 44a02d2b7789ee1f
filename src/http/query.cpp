#include "http/query.h"

namespace http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> unescapeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view name) {
    while (!rawQuery.empty()) {
        std::size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        std::size_t eq = pair.find('=');
        std::optional<std::string> key = unescapeQueryComponent(pair.substr(0, eq));
        if (!key) continue;
        std::optional<std::string> value =
            unescapeQueryComponent(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!value) continue;
        if (*key == name) return value;
    }
    return std::nullopt;
}

}  // namespace http
