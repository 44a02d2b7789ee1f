/*
 * Tests the HTTP routing layer: cleanPath normalization, the Router's choice of pattern and its
 * redirect of unclean paths, and parseRequestTarget. Handlers are coroutines run to completion
 * with runTask, so each test observes a route through a captured string or the response status.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include "http/request_target.h"
#include "run_task.h"

TEST(CleanPath, Table) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"/", "/"},           {"", "/"},           {"/a/b", "/a/b"},   {"/a/b/", "/a/b/"},
        {"//a", "/a"},        {"/a//b", "/a/b"},   {"/./a", "/a"},     {"/a/.", "/a"},
        {"/a/./", "/a/"},     {"/a/../b", "/b"},   {"/..", "/"},       {"/../a/", "/a/"},
        {"/a/b/../../..", "/"}, {"a", "/a"},       {"/a/..", "/"},     {"/a/../", "/"},
    };
    // cleanPath always returns a rooted path, collapses repeated slashes and resolves "." and ".."
    // without climbing above the root. It keeps a trailing slash only when the input ended in one,
    // so "/a/." gives "/a" but "/a/./" gives "/a/".
    for (const auto& c : cases) EXPECT_EQ(http::cleanPath(c.in), c.out) << c.in;
}

TEST(Router, LongestPatternWinsAndSubtreesEndInSlash) {
    http::Router router;
    std::string hit;
    // Each built handler records its name in hit, which is captured by reference and cleared
    // before every request.
    auto mark = [&hit](std::string name) {
        return [&hit, name](http::Request&, http::Response&) -> http::Task {
            hit = name;
            co_return;
        };
    };
    router.handle("/", mark("root"));
    router.handle("/api/targets", mark("targets"));
    router.handle("/api/targets/", mark("target"));
    router.handle("/api/rules", mark("rules"));
    // A pattern ending in a slash matches its whole subtree, while one without a slash matches
    // only exactly. Otherwise the longest matching pattern wins, so "/api/rules/" and
    // "/api/targetsx" fall through to "/".
    struct Case { const char* path; const char* handler; } cases[] = {
        {"/api/targets", "targets"}, {"/api/targets/", "target"}, {"/api/targets/abc", "target"},
        {"/api/rules", "rules"},     {"/api/rules/", "root"},      {"/api/targetsx", "root"},
        {"/anything", "root"},       {"/", "root"},
    };
    for (const auto& c : cases) {
        http::Request r;
        r.path = c.path;
        http::Response w;
        hit.clear();
        runTask(router.serve(r, w));
        EXPECT_EQ(hit, c.handler) << c.path;
    }
}

TEST(Router, UncleanPathRedirectsWithQuery) {
    http::Router router;
    router.handle("/", [](http::Request&, http::Response& w) -> http::Task {
        w.status = 299;
        co_return;
    });
    http::Request r;
    r.path = "/api//config";
    r.rawQuery = "a=1";
    http::Response w;
    runTask(router.serve(r, w));
    // The handler never runs, since it would set 299; the redirect points at the cleaned path and
    // keeps the raw query.
    EXPECT_EQ(w.status, 307);
    EXPECT_EQ(w.headers.get("Location"), "/api/config?a=1");
}

TEST(RequestTarget, FormsAndFaults) {
    auto origin = http::parseRequestTarget("/a%20b/c?x=%41&y");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->path, "/a b/c");
    EXPECT_EQ(origin->rawQuery, "x=%41&y");
    EXPECT_FALSE(origin->absolute);

    auto absolute = http::parseRequestTarget("HTTP://example.net:8090/api/health?q");
    ASSERT_TRUE(absolute);
    EXPECT_TRUE(absolute->absolute);
    EXPECT_EQ(absolute->host, "example.net:8090");
    EXPECT_EQ(absolute->path, "/api/health");

    const std::string bad[] = {"", "*", "/%zz", "/%4", "ftp://x/", "/a\x01", "/a b\x7f"};
    for (const std::string& target : bad) EXPECT_FALSE(http::parseRequestTarget(target)) << target;
}
