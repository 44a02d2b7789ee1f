#pragma once
// Splitting "host:port" the way listen addresses and Host values are split.
#include <string>
#include <string_view>

#include "util/result.h"

struct HostPort {
    std::string host;
    std::string port;
};

// The port is what follows the last colon; a host holding a colon must be bracketed, and the
// brackets are removed ("[::1]:8090" gives ::1 and 8090). The port text is not checked.
// Errors read "address <value>: missing port in address" and the like; the "address <value>: "
// part is left out when the value is empty.
Result<HostPort> splitHostPort(std::string_view hostport);
