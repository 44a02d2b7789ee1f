/*
 * Serves named in-memory files by request path. "/" maps to index.html, while ".../index.html" and
 * directory-style file names are redirected to their canonical forms. The redirects use relative
 * Locations and carry the query along.
 */
#include "http/static_files.h"

#include "http/plain_error.h"

namespace http {

namespace {
void localRedirect(const Request& r, Response& w, std::string location) {
    if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
    w.headers.set("Location", location);
    w.status = 301;
    w.body.clear();
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

const StaticFiles::File* StaticFiles::find(std::string_view name) const {
    for (const File& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

// Any other extension gets a generic binary type.
std::string_view contentTypeFor(std::string_view name) {
    if (endsWith(name, ".html")) return "text/html; charset=utf-8";
    if (endsWith(name, ".js")) return "text/javascript; charset=utf-8";
    if (endsWith(name, ".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

void serveStaticFile(const StaticFiles& files, const Request& r, Response& w) {
    std::string_view path = r.path;
    if (endsWith(path, "/index.html")) {
        // The relative "./" resolves to the directory holding index.html, so "/x/index.html" sends
        // the client to "/x/".
        localRedirect(r, w, "./");
        return;
    }
    // The leading '/' is stripped, so "/app.js" looks up "app.js".
    std::string_view name = path.substr(path.empty() ? 0 : 1);
    const StaticFiles::File* file = nullptr;
    if (name.empty()) {
        file = files.find("index.html");
    } else if (name.back() == '/') {
        std::string_view bare = name.substr(0, name.size() - 1);
        // Only a top-level known name is redirected: "/app.js/" goes to "../app.js". Any other
        // name ending in '/' leaves file null and falls through to 404.
        if (bare.find('/') == std::string_view::npos && files.find(bare)) {
            localRedirect(r, w, "../" + std::string(bare));
            return;
        }
    } else {
        file = files.find(name);
    }
    if (!file) {
        notFound(w);
        return;
    }
    w.status = 200;
    w.headers.set("Content-Type", contentTypeFor(file->name));
    // The file content is the entire body; no range or caching headers are added.
    w.body.assign(file->content);
}

}  // namespace http
