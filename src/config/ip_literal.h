#pragma once
// IP address literals as the listen address and the allowed hosts accept them.
#include <string_view>

struct IPLiteral {
    bool valid = false;        // an IPv4 or IPv6 address literal; a zone suffix ("%eth0") is not
    bool unspecified = false;  // 0.0.0.0, :: or ::ffff:0.0.0.0
};

IPLiteral parseIPLiteral(std::string_view text);
