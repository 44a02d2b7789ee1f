#pragma once
// The HTTP/1.1 transport: one I/O thread, one coroutine per connection. It converts Beast
// messages to plain Requests and Responses and owns every limit and timeout.
#include <string>

#include "http/message.h"
#include "util/result.h"

namespace http {

// Listens on `address` (host:port) and serves `handler` until the listener fails.
// Returns only with the listener's error.
Error serve(const std::string& address, Handler handler);

}  // namespace http
