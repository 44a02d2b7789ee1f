// Every value of a rule change is checked against a closed set or a strict syntax before any
// program runs; these tables hold the inputs that separate a sound check from a loose one.
#include <gtest/gtest.h>

#include "firewall/rule_validation.h"

using firewall::RuleSpec;
using Args = std::vector<std::string>;

TEST(ValidIPOrCIDR, Accepted) {
    for (const char* v : {"10.0.0.1", "0.0.0.0", "255.255.255.255", "10.0.0.1/8", "198.51.100.0/24", "203.0.113.7/32",
                          "10.0.0.0/0", "10.0.0.0/08", "::ffff:198.51.100.1", "::ffff:203.0.113.9/128",
                          "0:0:0:0:0:ffff:c633:6401", "::FFFF:10.1.2.3"})
        EXPECT_TRUE(firewall::validIPOrCIDR(v)) << v;
}

TEST(ValidIPOrCIDR, Refused) {
    // Every other IPv6 form is refused, including loopback, unspecified and IPv4-compatible. So
    // are octets with leading zeros, a prefix above 32 (above 128 when mapped), signed prefixes, a
    // second slash, surrounding spaces, zone suffixes, hex octets and trailing shell text.
    for (const char* v :
         {"", "2001:db8::1", "2001:db8::/32", "::1", "::", "198.51.100.0/33", "300.1.1.1", "01.2.3.4", "1.2.3.04",
          "1.2.3", "1.2.3.4.5", "host.example.net", "localhost", "10.0.0.1/", "10.0.0.1/-1", "10.0.0.1/+8",
          "10.0.0.1/8/8", "10.0.0.1/ 8", " 10.0.0.1", "10.0.0.1 ", "/24", "::ffff:198.51.100.1/129",
          "::ffff:01.2.3.4", "::198.51.100.1", "fe80::1%eth0", "::ffff:10.0.0.1%eth0", "1.2.3.4%eth0",
          "10.0.0.1/4294967328", "0x0a.0.0.1", "10.0.0.1;reboot"})
        EXPECT_FALSE(firewall::validIPOrCIDR(v)) << v;
    // The explicit length of 13 keeps the NUL and the bytes after it in the string. The check must
    // read the whole std::string, because the part before the NUL alone is a valid address.
    EXPECT_FALSE(firewall::validIPOrCIDR(std::string("10.0.0.1\0junk", 13)));
}

TEST(ValidPortOrRange, Table) {
    // A port may carry a plus sign or leading zeros, and a range may have equal ends or an open
    // upper end such as 8000:.
    for (const char* v : {"22", "1", "65535", "1024:65535", "80:80", "8000:", "+80", "0022"})
        EXPECT_TRUE(firewall::validPortOrRange(v)) << v;
    // Refused: port 0, a value above 65535 at either end, an empty lower end, a descending range,
    // a third field, other separators, service names, padding and signs after the colon.
    for (const char* v : {"", "0", "65536", ":80", ":", "90:80", "1:2:3", "ssh", "-1", "80-90", "80,443", " 80",
                          "80 ", "1:65536", "+", "99999999999999999999", "80:+", "1:-5"})
        EXPECT_FALSE(firewall::validPortOrRange(v)) << v;
}

TEST(ValidateChain, Table) {
    // validateChain yields a Status that is false when the chain is accepted. The last entry has
    // exactly 28 characters, the longest allowed.
    for (const char* v : {"INPUT", "my-chain_2", "_x", "a", "ABCDEFGHIJKLMNOPQRSTUVWXYZab"})
        EXPECT_FALSE(firewall::validateChain(v)) << v;
    // A name may start with an underscore but not with a digit or hyphen. Dots, spaces, non-ASCII
    // bytes, a NUL and semicolons are refused.
    struct Case {
        std::string chain, message;
    } refused[] = {
        {"", "chain must be between 1 and 28 characters"},
        {std::string(29, 'a'), "chain must be between 1 and 28 characters"},
        {"9lives", "chain contains unsupported characters"},
        {"-x", "chain contains unsupported characters"},
        {"a.b", "chain contains unsupported characters"},
        {"a b", "chain contains unsupported characters"},
        {"svc-web.1", "chain contains unsupported characters"},
        {"Grüße", "chain contains unsupported characters"},
        {std::string("a\0b", 3), "chain contains unsupported characters"},
        {"ab;", "chain contains unsupported characters"},
    };
    // A refusal sets the Status, and its message must match the table text exactly.
    for (const Case& c : refused) {
        Status s = firewall::validateChain(c.chain);
        ASSERT_TRUE(s) << c.chain;
        EXPECT_EQ(s->message, c.message) << c.chain;
    }
}

// Spec fields are protocol, source, destination, destination port and target. The arguments come
// out in -p, -s, -d, --dport, -j order, with empty optional fields left out, the protocol
// lower-cased, the target upper-cased, and a mapped IPv6 address passed through unchanged.
TEST(ValidateRuleSpec, BuildsTheArgumentsInFixedOrder) {
    struct Case {
        RuleSpec spec;
        Args args;
    } cases[] = {
        {{"TCP", "198.51.100.0/24", "", "22", "accept"},
         {"-p", "tcp", "-s", "198.51.100.0/24", "--dport", "22", "-j", "ACCEPT"}},
        {{"all", "", "", "", "DROP"}, {"-p", "all", "-j", "DROP"}},
        {{"udp", "10.0.0.1/8", "203.0.113.5", "1024:", "Reject"},
         {"-p", "udp", "-s", "10.0.0.1/8", "-d", "203.0.113.5", "--dport", "1024:", "-j", "REJECT"}},
        {{"Icmp", "", "::ffff:10.0.0.1", "", "drop"}, {"-p", "icmp", "-d", "::ffff:10.0.0.1", "-j", "DROP"}},
        // Code points whose Unicode case mapping is an ASCII letter (KELVIN SIGN, dotted and
        // dotless i, long s) map as the case change defines; the arguments get the ASCII form.
        {{"\xc4\xb0" "CMP", "", "", "", "reject"}, {"-p", "icmp", "-j", "REJECT"}},
        {{"tcp", "", "", "", "accept"}, {"-p", "tcp", "-j", "ACCEPT"}},
    };
    for (const Case& c : cases) {
        auto args = firewall::validateRuleSpec(c.spec);
        ASSERT_TRUE(args) << args.error().message;
        EXPECT_EQ(*args, c.args);
    }
}

// Checks run as protocol, target, source, destination, the port's protocol rule, then port syntax,
// and only the first fault is reported. The sctp, host.example, icmp-with-bogus-port and last rows
// each hold two faults to pin that order. Values are never trimmed, and only three targets pass.
TEST(ValidateRuleSpec, FirstFaultWins) {
    struct Case {
        RuleSpec spec;
        std::string message;
    } cases[] = {
        {{"", "", "", "", "ACCEPT"}, "protocol must be all, tcp, udp, or icmp"},
        {{"tcp", "", "", "", ""}, "target must be ACCEPT, DROP, or REJECT"},
        {{"sctp", "", "", "", "bogus"}, "protocol must be all, tcp, udp, or icmp"},
        {{" tcp", "", "", "", "ACCEPT"}, "protocol must be all, tcp, udp, or icmp"},
        {{"tcp ", "", "", "", "ACCEPT"}, "protocol must be all, tcp, udp, or icmp"},
        {{"\xe2\x84\xaa", "", "", "", "ACCEPT"}, "protocol must be all, tcp, udp, or icmp"},
        {{"tcp", "", "", "", "LOG"}, "target must be ACCEPT, DROP, or REJECT"},
        {{"tcp", "", "", "", "ACCEPT "}, "target must be ACCEPT, DROP, or REJECT"},
        {{"tcp", "", "", "", "web_in"}, "target must be ACCEPT, DROP, or REJECT"},
        {{"tcp", "2001:db8::1", "", "", "DROP"}, "-s must be an IP address or CIDR range"},
        {{"tcp", "host.example", "300.1.1.1", "", "DROP"}, "-s must be an IP address or CIDR range"},
        {{"tcp", "10.0.0.1", "300.1.1.1", "", "DROP"}, "-d must be an IP address or CIDR range"},
        {{"tcp", "", "198.51.100.0/33", "", "DROP"}, "-d must be an IP address or CIDR range"},
        {{"all", "", "", "22", "DROP"}, "destination ports require tcp or udp"},
        {{"icmp", "", "", "22", "DROP"}, "destination ports require tcp or udp"},
        {{"icmp", "", "", "bogus", "DROP"}, "destination ports require tcp or udp"},
        {{"tcp", "", "", ":8000", "DROP"}, "destination port must be 1-65535 or a valid range"},
        {{"udp", "", "", "22;reboot", "DROP"}, "destination port must be 1-65535 or a valid range"},
        {{"tcp", "bad", "", "bad", "DROP"}, "-s must be an IP address or CIDR range"},
    };
    for (const Case& c : cases) {
        auto args = firewall::validateRuleSpec(c.spec);
        ASSERT_FALSE(args) << c.message;
        EXPECT_EQ(args.error().message, c.message);
    }
}
