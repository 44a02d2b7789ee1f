// Rule-change validation: every field of a change from the input. The new rule's values become
// iptables arguments, so the properties guard that road: an accepted rule gives "-p" first and
// "-j" with one of the three verdicts last; every address, port and chain that passes is passed
// on unchanged, starts with no "-" (it can never be read as an option) and holds no white
// space or control character; accepted addresses are IPv4 (or IPv4-mapped) with a prefix of
// at most 32 bits for IPv4 form; port ranges run upwards within 1 to 65535.
#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "firewall/rule_changes.h"
#include "firewall/rule_validation.h"
#include "fuzz_input.h"

namespace {

bool plainArgument(std::string_view v) {
    if (v.empty() || v.front() == '-') return false;
    for (unsigned char c : v)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

bool addressAccepted(std::string_view value) {
    std::string text(value.substr(0, value.find('/')));
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.c_str(), v4) == 1) return true;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, text.c_str(), v6) != 1) return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(mapped, mapped + 12, v6);
}

// A base-10 number as ports are written: digits with an optional leading "+".
long number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    long n = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto p = fuzzinput::parts(data, size, 9);
    std::string_view input(reinterpret_cast<const char*>(data), size);

    firewall::RuleSpec spec{std::string(p[0]), std::string(p[1]), std::string(p[2]), std::string(p[3]), std::string(p[4])};
    auto args = firewall::validateRuleSpec(spec);
    if (args) {
        const auto& a = *args;
        fuzzinput::check(a.size() >= 4 && a[0] == "-p" && a[a.size() - 2] == "-j", "-p first, -j last", input);
        const std::string& verdict = a.back();
        fuzzinput::check(verdict == "ACCEPT" || verdict == "DROP" || verdict == "REJECT", "a known verdict", input);
        for (std::size_t i = 2; i + 2 < a.size(); i += 2) {
            fuzzinput::check(plainArgument(a[i + 1]), "values cannot be read as options", input);
            if (a[i] == "-s") fuzzinput::check(a[i + 1] == spec.Source && addressAccepted(a[i + 1]), "source as given, IPv4", input);
            if (a[i] == "-d") fuzzinput::check(a[i + 1] == spec.Dest && addressAccepted(a[i + 1]), "destination as given, IPv4", input);
            if (a[i] == "--dport") fuzzinput::check(a[i + 1] == spec.DPort, "port as given", input);
        }
    }

    if (firewall::validPortOrRange(p[3])) {
        std::string_view v = p[3];
        std::size_t colon = v.find(':');
        long low = number(v.substr(0, colon));
        long high = colon == std::string_view::npos || colon + 1 == v.size() ? low : number(v.substr(colon + 1));
        fuzzinput::check(low >= 1 && high <= 65535 && low <= high, "ports run upwards within 1 to 65535", input);
    }
    if (firewall::validIPOrCIDR(p[1])) {
        std::string_view v = p[1];
        fuzzinput::check(addressAccepted(v), "an accepted address is IPv4", input);
        std::size_t slash = v.find('/');
        if (slash != std::string_view::npos && v.find(':') == std::string_view::npos)
            fuzzinput::check(number(v.substr(slash + 1)) >= 0 && number(v.substr(slash + 1)) <= 32, "IPv4 prefixes up to 32", input);
    }

    firewall::MutationRequest m;
    m.Table = std::string(p[5]);
    m.Operation = std::string(p[6]);
    m.Chain = std::string(p[7]);
    m.Line = static_cast<std::int64_t>(p[8].size()) - 1;
    m.Expected = std::string(p[8]);
    m.Rule = spec;
    if (!firewall::validateMutation(m)) {
        fuzzinput::check(plainArgument(m.Chain) && m.Chain.size() <= 28, "an accepted chain is a plain word", input);
        fuzzinput::check(m.Operation == "add" || m.Operation == "replace" || m.Operation == "delete", "a known operation", input);
        if (m.Operation != "delete") fuzzinput::check(args.ok(), "a change that adds a rule has a valid rule", input);
    }
    return 0;
}
