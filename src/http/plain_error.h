#pragma once
// The plain-text error answer: "Content-Type: text/plain; charset=utf-8", nosniff, the message
// and a line feed. Headers set earlier (security headers, Allow) stay.
#include <string_view>

#include "http/message.h"

namespace http {
void plainError(Response& w, int status, std::string_view message);
// 404 "404 page not found".
void notFound(Response& w);
}  // namespace http
