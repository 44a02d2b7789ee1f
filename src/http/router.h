#pragma once
// Path router: exact and subtree patterns, longest match wins, unclean paths redirected.
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace http {

// The clean form of a path: no empty, "." or ".." segments; a trailing slash stays.
std::string cleanPath(std::string_view path);

class Router {
public:
    // A pattern ending in "/" matches itself and every path below it; others match exactly.
    void handle(std::string pattern, Handler handler);
    // The handler whose pattern matches `path` and is longest, or null.
    const Handler* match(std::string_view path) const;
    // Answers 307 for an unclean path, else runs the matched handler.
    Task serve(Request& r, Response& w) const;

private:
    struct Route {
        std::string pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace http
