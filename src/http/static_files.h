#pragma once
// A read-only set of named files compiled into the program, and the file server over it.
#include <string_view>
#include <vector>

#include "http/message.h"

namespace http {

class StaticFiles {
public:
    struct File {
        std::string_view name;  // e.g. "app.js"
        std::string_view content;
    };
    explicit StaticFiles(std::vector<File> files) : files_(std::move(files)) {}
    const File* find(std::string_view name) const;

private:
    std::vector<File> files_;
};

// The console's files (generated at build time from web/).
const StaticFiles& embeddedWebFiles();

// Content type chosen by the file name's extension.
std::string_view contentTypeFor(std::string_view name);

// Serves `files` at the request path: "/" is index.html; ".../index.html" and "file/" redirect.
void serveStaticFile(const StaticFiles& files, const Request& r, Response& w);

}  // namespace http
