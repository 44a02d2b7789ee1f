/*
 * Normalises paths and dispatches to the handler whose pattern matches longest. serve first
 * redirects any path whose clean form differs, so match runs only on clean paths. Routes are kept
 * in registration order, and among equal-length matches the first registered wins.
 */
#include "http/router.h"

namespace http {

std::string cleanPath(std::string_view p) {
    if (p.empty()) return "/";
    std::string in = p.front() == '/' ? std::string(p) : "/" + std::string(p);
    std::vector<std::string_view> segments;
    std::string_view rest(in);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        // ".." drops the previous segment but never climbs above the root: "/a/../../b" becomes
        // "/b".
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::string out;
    for (std::string_view seg : segments) {
        out += '/';
        out.append(seg);
    }
    if (out.empty()) return "/";
    // The input's trailing slash survives, so "/a/./b/" cleans to "/a/b/".
    if (in.back() == '/') out += '/';
    return out;
}

void Router::handle(std::string pattern, Handler handler) {
    routes_.push_back(Route{std::move(pattern), std::move(handler)});
}

const Handler* Router::match(std::string_view path) const {
    const Route* best = nullptr;
    for (const Route& route : routes_) {
        const std::string& pat = route.pattern;
        // The subtree pattern "/api/" matches "/api/" and "/api/x" but not "/api", which needs its
        // own exact pattern.
        bool matches = pat.back() == '/' ? path.substr(0, pat.size()) == pat : path == pat;
        if (matches && (!best || pat.size() > best->pattern.size())) best = &route;
    }
    return best ? &best->handler : nullptr;
}

Task Router::serve(Request& r, Response& w) const {
    std::string clean = cleanPath(r.path);
    if (clean != r.path) {
        std::string location = clean;
        if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
        w.headers.set("Location", location);
        w.status = 307;
        co_return;
    }
    const Handler* handler = match(r.path);
    // With no matching handler nothing is written, so the default 200 with an empty body goes out.
    if (handler) co_await (*handler)(r, w);
}

}  // namespace http
