#pragma once
// Splits and decodes a request target (origin form "/p?q" or absolute form "http://h/p?q").
#include <string>
#include <string_view>

#include "util/result.h"

namespace http {

struct RequestTarget {
    std::string path;      // percent-decoded
    std::string rawQuery;  // as received
    std::string host;      // authority of an absolute-form target, else empty
    bool absolute = false;
};

Result<RequestTarget> parseRequestTarget(std::string_view target);

// Percent-decodes `text`. '+' stays '+' in a path and is a blank in a query component.
// Fails on a malformed escape.
enum class Plus { Literal, Blank };
Result<std::string> percentDecode(std::string_view text, Plus plus = Plus::Literal);

}  // namespace http
