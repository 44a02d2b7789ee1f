/*
 * Fills a Response with a plain-text error while keeping headers set earlier; notFound is the 404
 * form.
 */
#include "http/plain_error.h"

namespace http {

void plainError(Response& w, int status, std::string_view message) {
    // A length set earlier would not match the replaced body.
    w.headers.remove("Content-Length");
    w.headers.set("Content-Type", "text/plain; charset=utf-8");
    w.headers.set("X-Content-Type-Options", "nosniff");
    w.status = status;
    w.body.assign(message);
    w.body += '\n';
}

void notFound(Response& w) { plainError(w, 404, "404 page not found"); }

}  // namespace http
