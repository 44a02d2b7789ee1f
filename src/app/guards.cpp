/*
 * Wraps a handler in one guard that sets security headers on each answer and refuses requests
 * whose Host is not localhost, a loopback literal, the listen host or an allowed host. For methods
 * other than GET, HEAD and OPTIONS, it also refuses an Origin that disagrees with the Host and any
 * Content-Type other than application/json. Origin and Host are compared by reducing both through
 * originHostPort to a lower-case authority. Only the allowed_hosts check takes the shared lock.
 */
#include "app/guards.h"

#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <memory>
#include <shared_mutex>

#include "config/config.h"
#include "http/plain_error.h"

namespace {

bool safeMethod(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// True for any 127.x.x.x address, for ::1, or for an IPv4-mapped address starting with 127; names
// fail inet_pton and give false.
bool isLoopbackLiteral(const std::string& host) {
    unsigned char v4[4];
    if (inet_pton(AF_INET, host.c_str(), v4) == 1) return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, host.c_str(), v6) != 1) return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6, loopback, 16) == 0) return true;
    return std::memcmp(v6, mappedPrefix, 12) == 0 && v6[12] == 127;
}

// Host part of a host value; the whole value when it does not split (bare "::1", no port).
std::string hostOf(std::string_view value) {
    Result<HostPort> split = splitHostPort(value);
    // Brackets left at either end are removed, so "[::1]" yields "::1" whether or not it split.
    std::string_view host = split ? std::string_view(split->host) : value;
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
    return std::string(host);
}

// Characters of a registered name (RFC 3986 unreserved and sub-delims), no escapes.
bool regNameChar(char c) { return isAlnum(c) || std::strchr("-._~!$&'()*+,;=", c) != nullptr; }

bool userinfoChar(char c) { return isAlnum(c) || std::strchr("-._:~!$&'()*+,;=%@", c) != nullptr; }

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "%41" passes while a trailing "%4" or a "%zz" fails, since each "%" needs two hex digits inside
// the string.
bool validEscapes(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '%' && (i + 2 >= s.size() || !hexDigit(s[i + 1]) || !hexDigit(s[i + 2]))) return false;
    return true;
}

// The host (bracketed IPv6 or a registered name) and optional ":port" of an authority.
bool validHostPort(std::string_view hostport) {
    // Text after "]" is the port, so "[::1]x" fails. IPv4 literals pass as registered names. A
    // name ends at its first colon, so "a:b:c" leaves the port ":b:c", which fails.
    std::string_view port;
    if (!hostport.empty() && hostport.front() == '[') {
        std::size_t close = hostport.find(']');
        if (close == std::string_view::npos) return false;
        std::string inner(hostport.substr(1, close - 1));
        unsigned char v6[16];
        if (inet_pton(AF_INET6, inner.c_str(), v6) != 1) return false;
        port = hostport.substr(close + 1);
    } else {
        std::size_t colon = hostport.find(':');
        std::string_view name = hostport.substr(0, colon);
        if (name.empty()) return false;
        for (char c : name)
            if (!regNameChar(c)) return false;
        port = colon == std::string_view::npos ? std::string_view() : hostport.substr(colon);
    }
    // An empty port after the colon is allowed as written; the text is compared, never the number.
    return port.empty() || (port.front() == ':' && isDigits(port.substr(1)));
}

http::Task guard(App& a, std::shared_ptr<const http::Handler> next, http::Request& r, http::Response& w) {
    // Headers are set before any check so that the 403 and 415 refusals carry them too.
    w.headers.set("X-Content-Type-Options", "nosniff");
    w.headers.set("X-Frame-Options", "DENY");
    w.headers.set("Referrer-Policy", "no-referrer");
    w.headers.set("Content-Security-Policy", kContentSecurityPolicy);
    if (r.path.starts_with("/api/")) w.headers.set("Cache-Control", "no-store");
    if (!allowedHost(a, r.host)) {
        http::plainError(w, 403, "invalid host");
        co_return;
    }
    // Safe methods skip both checks. A missing Origin is accepted, and the Content-Type must match
    // exactly, so "application/json; charset=utf-8" gets 415.
    if (!safeMethod(r.method)) {
        std::string_view origin = r.headers.get("Origin");
        if (!origin.empty() && !allowedOrigin(origin, r.host)) {
            http::plainError(w, 403, "cross-origin request rejected");
            co_return;
        }
        if (r.headers.get("Content-Type") != "application/json") {
            http::plainError(w, 415, "application/json required");
            co_return;
        }
    }
    co_await (*next)(r, w);
}

}  // namespace

http::Handler securityHeaders(App& a, http::Handler next) {
    // Every copy of the returned Handler shares the next handler, and the App is held by
    // reference, so the App must outlive them.
    auto shared = std::make_shared<const http::Handler>(std::move(next));
    return std::bind_front(&guard, std::ref(a), std::move(shared));
}

bool allowedHost(App& a, std::string_view value) {
    // Only the host part is compared, without regard to case: first against localhost and loopback
    // literals, then the listen host, then allowed_hosts.
    std::string host = hostOf(value);
    if (http::equalFoldAscii(host, "localhost")) return true;
    if (isLoopbackLiteral(host)) return true;
    // listen_addr never changes after start-up: read without the lock.
    Result<HostPort> listen = splitHostPort(a.config.ListenAddr);
    if (listen && http::equalFoldAscii(host, listen->host)) return true;
    std::shared_lock lock(a.mu);
    for (const std::string& allowed : a.config.AllowedHosts)
        if (http::equalFoldAscii(host, allowed)) return true;
    return false;
}

bool allowedOrigin(std::string_view origin, std::string_view host) {
    Result<std::string> originHost = originHostPort(origin);
    if (!originHost) return false;
    std::string requestURL = "http://";
    requestURL += host;
    Result<std::string> requestHost = originHostPort(requestURL);
    if (!requestHost) return false;
    return http::equalFoldAscii(*originHost, *requestHost);
}

Result<std::string> originHostPort(std::string_view value) {
    const Error invalid{"invalid origin"};
    // Control bytes anywhere make the origin invalid; the fragment is cut off first, and only its
    // escapes are checked.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return invalid;
    std::string_view fragment;
    if (std::size_t hash = value.find('#'); hash != std::string_view::npos) {
        fragment = value.substr(hash + 1);
        value = value.substr(0, hash);
    }
    // scheme ":" — letters first, then letters, digits, "+", "-", "."
    std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0) return invalid;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = value[i];
        bool ok = i == 0 ? (isAlnum(c) && !(c >= '0' && c <= '9')) : (isAlnum(c) || c == '+' || c == '-' || c == '.');
        if (!ok) return invalid;
        scheme += lowerAscii(c);
    }
    if (scheme != "http" && scheme != "https") return invalid;
    std::string_view rest = value.substr(colon + 1);
    // The query is cut before the "//" check, so "http:?//x" fails.
    rest = rest.substr(0, rest.find('?'));
    if (!rest.starts_with("//")) return invalid;
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!validEscapes(path) || !validEscapes(fragment)) return invalid;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        for (char c : authority.substr(0, at))
            if (!userinfoChar(c)) return invalid;
        authority = authority.substr(at + 1);
    }
    if (!validHostPort(authority)) return invalid;
    std::string out;
    for (char c : authority) out += lowerAscii(c);
    return out;
}
