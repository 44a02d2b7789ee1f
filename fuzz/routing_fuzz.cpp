// Request targets, path cleaning and routing: any bytes a client can put after the method.
// Properties: a clean path is stable under cleaning, starts with "/" and holds no empty, "." or
// ".." segment; the router redirects exactly the paths that cleaning changes, to the clean path.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "fuzz_task.h"
#include "http/request_target.h"
#include "http/router.h"

namespace {

bool hasDotOrEmptySegment(const std::string& path) {
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view seg(path.data() + start, end - start);
        // A trailing slash leaves one empty last segment, which is allowed.
        if ((seg.empty() && end != path.size()) || seg == "." || seg == "..") return true;
        start = end + 1;
    }
    return false;
}

http::Task mark(int id, http::Request&, http::Response& w) {
    w.status = 200;
    w.body = std::to_string(id);
    co_return;
}

const http::Router& router() {
    static const http::Router r = [] {
        http::Router out;
        out.handle("/api/health", std::bind_front(mark, 1));
        out.handle("/api/targets", std::bind_front(mark, 2));
        out.handle("/api/targets/", std::bind_front(mark, 3));
        out.handle("/api/rules", std::bind_front(mark, 4));
        out.handle("/api/rules/", std::bind_front(mark, 5));
        out.handle("/", std::bind_front(mark, 6));
        return out;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string clean = http::cleanPath(input);
    fuzzinput::check(!clean.empty() && clean.front() == '/', "clean path starts with /", input);
    fuzzinput::check(http::cleanPath(clean) == clean, "cleaning is stable", input);
    fuzzinput::check(!hasDotOrEmptySegment(clean), "no empty, . or .. segment", input);

    auto target = http::parseRequestTarget(input);
    if (!target) return 0;
    fuzzinput::check(!target->path.empty(), "a parsed target has a path", input);
    fuzzinput::check(target->absolute || target->host.empty(), "a host only in absolute form", input);

    http::Request r;
    r.method = "GET";
    r.target = std::string(input);
    r.path = target->path;
    r.rawQuery = target->rawQuery;
    http::Response w;
    w.status = 0;
    fuzztask::run(router().serve(r, w));
    if (http::cleanPath(r.path) != r.path) {
        fuzzinput::check(w.status == 307, "an unclean path is redirected", input);
        std::string_view location = w.headers.get("Location");
        fuzzinput::check(location.starts_with(http::cleanPath(r.path)), "the redirect goes to the clean path", input);
    } else {
        // "/" catches everything, so a clean path always reaches a handler.
        fuzzinput::check(w.status == 200, "a clean path is routed", input);
    }
    return 0;
}
