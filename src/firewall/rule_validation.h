#pragma once
// The checks that every value of a rule change passes before any program runs. The new rule is
// never free text: it is built here from a closed set of protocols and verdicts, strict IPv4
// addresses and CIDR ranges, and numeric ports.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace firewall {

struct RuleSpec {
    std::string Protocol;  // "all", "tcp", "udp" or "icmp" after lower-casing
    std::string Source;    // optional IPv4 address or CIDR range
    std::string Dest;      // optional, same rule as Source
    std::string DPort;     // optional port or range, only with tcp or udp
    std::string Target;    // "ACCEPT", "DROP" or "REJECT" after upper-casing
};

// The iptables arguments that describe the rule: -p, then -s, -d, --dport when given, then -j.
Result<std::vector<std::string>> validateRuleSpec(const RuleSpec& spec);

// An IPv4 address (or an IPv4-mapped IPv6 one), optionally with "/" and a prefix length.
bool validIPOrCIDR(std::string_view value);

// "N" or "N:" or "N:M" with 1 <= N <= M <= 65535.
bool validPortOrRange(std::string_view value);

// 1 to 28 bytes; an ASCII letter or "_", then ASCII letters, digits, "_" or "-".
Status validateChain(std::string_view chain);

}  // namespace firewall
