#pragma once
// The JSON conventions every endpoint follows: one bounded JSON value in, compact JSON out,
// errors as {"error": message}, and the plain-text answers of the guards and the router.
#include <span>
#include <string>
#include <string_view>

#include "http/message.h"
#include "http/plain_error.h"
#include "util/json_fields.h"
#include "util/result.h"

// Reads the body as exactly one JSON value into `fields`, refusing unknown keys. The error's
// message is what the caller answers with 400.
Status decodeJSON(http::Response& w, const http::Request& r, std::span<const jsonfields::Field> fields,
                  std::string_view recordName);

// Writes `json` (compact JSON text) and a line feed as the answer.
void writeJSON(http::Response& w, int status, std::string json);
void writeError(http::Response& w, int status, std::string_view message);
void methodNotAllowed(http::Response& w);
