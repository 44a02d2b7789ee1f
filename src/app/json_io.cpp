/*
 * Shared JSON helpers for the endpoints. decodeJSON turns the request body into the caller's
 * fields, or gives an error message the caller sends with 400. The write helpers set the content
 * type, status and body of the answer.
 */
#include "app/json_io.h"

#include "util/json_writer.h"

Status decodeJSON(http::Response& w, const http::Request& r, std::span<const jsonfields::Field> fields,
                  std::string_view recordName) {
    using Outcome = jsonfields::FirstValue::Outcome;
    // A body cut off at the size limit also closes the connection, even when decoding then fails.
    if (r.bodyTooLarge) {
        // Reading past the limit ends the connection after this answer.
        w.close = true;
        w.headers.set("Connection", "close");
    }
    std::string_view body = r.body;
    jsonfields::FirstValue first = jsonfields::parseFirstValue(body);
    switch (first.outcome) {
        case Outcome::Empty:
            // An empty or cut-off body that hit the size limit is reported as too large rather
            // than as an early end, since the limit is what ended it.
            if (r.bodyTooLarge) return Error{"invalid JSON: http: request body too large"};
            return Error{"invalid JSON: EOF"};
        case Outcome::Incomplete:
            if (r.bodyTooLarge) return Error{"invalid JSON: http: request body too large"};
            return Error{"invalid JSON: unexpected EOF"};
        case Outcome::Invalid:
            return Error{"invalid JSON: " + first.error};
        case Outcome::Complete:
            break;
    }
    if (Status s = jsonfields::decodeObject(first.value, fields, jsonfields::Unknown::Refuse, recordName))
        return wrapError("invalid JSON", *s);
    // A body over the limit fails here even when its first value parsed whole, and so does
    // anything but white space after that value, e.g. `{} {}`.
    if (r.bodyTooLarge || !jsonfields::onlyWhiteSpace(body.substr(first.consumed)))
        return Error{"request must contain exactly one JSON value"};
    return std::nullopt;
}

void writeJSON(http::Response& w, int status, std::string json) {
    w.headers.set("Content-Type", "application/json");
    w.status = status;
    json += '\n';
    w.body = std::move(json);
}

void writeError(http::Response& w, int status, std::string_view message) {
    JsonWriter j;
    j.beginObject().key("error").string(message).endObject();
    writeJSON(w, status, j.take());
}

void methodNotAllowed(http::Response& w) {
    w.headers.set("Allow", "GET, POST, DELETE");
    http::plainError(w, 405, "method not allowed");
}

