/*
 * Builds the Set-Cookie text for the session cookie and reads the cookie back from Cookie headers.
 * Both written forms carry Path=/ and end with HttpOnly, an optional Secure and SameSite=Strict.
 * The issuing form states its lifetime twice, as Expires from httpDate and as Max-Age, while the
 * clearing form has only Max-Age=0.
 */
#include "auth/session_cookie.h"

#include <cstdio>
#include <ctime>

namespace auth {

namespace {

// Indexed by tm_wday (0 to 6) and tm_mon (0 to 11); fixed English names keep the date independent
// of the locale.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The attributes after the lifetime, common to both forms.
void appendTail(std::string& out, bool secure) {
    out += "; HttpOnly";
    if (secure) out += "; Secure";
    out += "; SameSite=Strict";
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string httpDate(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // gmtime_r gives UTC fields, which is what the trailing "GMT" requires.
    gmtime_r(&t, &tm);
    char buf[64];
    // The result is always 29 characters, e.g. "Sun, 06 Nov 1994 08:49:37 GMT", well inside the
    // buffer.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string sessionCookieText(std::string_view id, std::chrono::system_clock::time_point expires, bool secure) {
    std::string out(kSessionCookie);
    out += '=';
    out += id;
    out += "; Path=/; Expires=";
    out += httpDate(expires);
    out += "; Max-Age=";
    // Twelve hours give Max-Age=43200.
    out += std::to_string(std::chrono::seconds(kSessionLifetime).count());
    appendTail(out, secure);
    return out;
}

std::string clearingCookieText(bool secure) {
    std::string out(kSessionCookie);
    out += "=; Path=/; Max-Age=0";
    appendTail(out, secure);
    return out;
}

void clearSessionCookie(http::Response& w, bool secure) { w.headers.add("Set-Cookie", clearingCookieText(secure)); }

std::optional<std::string> firstCookie(const http::Request& r, std::string_view name) {
    // Headers are searched in the order received, and the first matching cookie wins.
    for (std::string_view header : r.headers.all("Cookie")) {
        while (!header.empty()) {
            std::size_t semi = header.find(';');
            // For "a=1; palisor_session=x" the first pass yields "a=1" and the second
            // "palisor_session=x"; a missing ';' ends the header after this part.
            std::string_view part = trimBlanks(header.substr(0, semi));
            header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
            std::size_t eq = part.find('=');
            // Parts without '=' and other names are skipped; names compare byte for byte, with
            // letter case.
            if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
            std::string_view value = part.substr(eq + 1);
            // Surrounding quotes are removed only in pairs; a lone '"' stays as the value.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return std::nullopt;
}

}  // namespace auth
