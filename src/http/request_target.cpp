/*
 * Percent-decodes text and splits a request target into a decoded path, a raw query and, for
 * absolute form, the authority. parseRequestTarget rejects control bytes and unknown schemes
 * first, then decodes only the path. The query is kept as received so that queryValue can split it
 * on '&' before decoding.
 */
#include "http/request_target.h"

namespace http {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hasControl(std::string_view s) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

bool startsWithFold(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

Result<std::string> percentDecode(std::string_view s, Plus plus) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i] == '+' && plus == Plus::Blank ? ' ' : s[i];
            continue;
        }
        // An escape needs two more bytes: for "%4", i=0 and size 2 give i+2=2, which reaches the
        // size and fails.
        if (i + 2 >= s.size()) return Error{"invalid URL escape"};
        int hi = hexValue(s[i + 1]);
        int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return Error{"invalid URL escape"};
        // For "%2F", hi=2 and lo=15 give byte 47, a '/', so an encoded slash ends up inside the
        // decoded path.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

Result<RequestTarget> parseRequestTarget(std::string_view target) {
    if (target.empty() || hasControl(target)) return Error{"invalid request target"};
    RequestTarget out;
    std::string_view rest = target;
    if (rest.front() != '/') {
        std::string_view scheme;
        if (startsWithFold(rest, "http://")) scheme = rest.substr(0, 7);
        else if (startsWithFold(rest, "https://")) scheme = rest.substr(0, 8);
        else return Error{"invalid request target"};
        rest.remove_prefix(scheme.size());
        std::size_t end = rest.find_first_of("/?");
        out.host = std::string(rest.substr(0, end));
        out.absolute = true;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    std::size_t q = rest.find('?');
    std::string_view rawPath = rest.substr(0, q);
    if (q != std::string_view::npos) out.rawQuery = std::string(rest.substr(q + 1));
    auto decoded = percentDecode(rawPath);
    if (!decoded) return decoded.error();
    out.path = std::move(decoded.value());
    if (out.path.empty()) out.path = "/";
    return out;
}

}  // namespace http
