#pragma once
// The session cookie: its two written forms and reading it back from a request.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"

namespace auth {

inline constexpr std::string_view kSessionCookie = "palisor_session";
// How long a session lives; the cookie's Max-Age says the same.
inline constexpr std::chrono::hours kSessionLifetime{12};

// IMF-fixdate in UTC, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point when);

// The Set-Cookie value that hands out session `id`, expiring at `expires`.
std::string sessionCookieText(std::string_view id, std::chrono::system_clock::time_point expires, bool secure);
// The Set-Cookie value that makes the browser drop the cookie.
std::string clearingCookieText(bool secure);

// Adds the clearing form as one more Set-Cookie header.
void clearSessionCookie(http::Response& w, bool secure);

// Value of the first cookie called `name` over all Cookie headers in their order.
std::optional<std::string> firstCookie(const http::Request& r, std::string_view name);

}  // namespace auth
