#include "firewall/rule_validation.h"

#include <array>
#include <cstdint>
#include <optional>

#include <arpa/inet.h>

#include "util/utf8.h"

namespace firewall {

namespace {

constexpr std::array<std::string_view, 4> supportedProtocols{"all", "tcp", "udp", "icmp"};
constexpr std::array<std::string_view, 3> supportedTargets{"ACCEPT", "DROP", "REJECT"};

template <std::size_t N>
bool member(const std::array<std::string_view, N>& set, std::string_view value) {
    for (std::string_view s : set)
        if (s == value) return true;
    return false;
}

// Unicode case mapping, as far as it matters for a comparison with the ASCII sets above: ASCII
// letters, plus the few other code points whose simple mapping is an ASCII letter (KELVIN SIGN
// and capital I with dot above lower-case to k and i; dotless i and long s upper-case to I and
// S). Every other code point is kept as it is, which cannot turn a value into a set member.
std::string changeCase(std::string_view text, bool upper) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        utf8::Decoded d = utf8::decode(text, i);
        char32_t c = d.valid ? d.codePoint : 0xFFFD;
        if (upper && c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 32);
        } else if (!upper && c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (upper && c == 0x0131) {
            out += 'I';
        } else if (upper && c == 0x017F) {
            out += 'S';
        } else if (!upper && c == 0x0130) {
            out += 'i';
        } else if (!upper && c == 0x212A) {
            out += 'k';
        } else {
            out.append(text.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

enum class Form { None, V4, V6 };

// Parses an address in IPv4 form (no leading zeros) or IPv6 form (no zone) into 16 bytes,
// IPv4 addresses in their mapped form.
Form parseAddress(const std::string& text, std::array<unsigned char, 16>& bytes) {
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
        bytes.fill(0);
        bytes[10] = bytes[11] = 0xff;
        for (int k = 0; k < 4; ++k) bytes[12 + k] = v4[k];
        return Form::V4;
    }
    if (text.find(':') != std::string::npos && inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return Form::V6;
    return Form::None;
}

bool isIPv4(const std::array<unsigned char, 16>& b) {
    for (int k = 0; k < 10; ++k)
        if (b[k] != 0) return false;
    return b[10] == 0xff && b[11] == 0xff;
}

// Decimal digits only, at least one; nullopt when malformed or above `max`.
std::optional<int> prefixLength(std::string_view text, int max) {
    if (text.empty()) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > max) return std::nullopt;
    }
    return n;
}

// A base-10 integer with an optional sign; nullopt when malformed or beyond any port.
std::optional<long> portNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > 1'000'000) n = 1'000'000;  // far outside every range; avoids overflow
    }
    return negative ? -n : n;
}

}  // namespace

bool validIPOrCIDR(std::string_view value) {
    // A NUL would cut the text short for inet_pton and for the program's argument list.
    if (value.find('\0') != std::string_view::npos) return false;
    std::size_t slash = value.find('/');
    std::array<unsigned char, 16> bytes{};
    Form form = parseAddress(std::string(value.substr(0, slash)), bytes);
    if (form == Form::None) return false;
    if (slash != std::string_view::npos && !prefixLength(value.substr(slash + 1), form == Form::V4 ? 32 : 128))
        return false;
    return isIPv4(bytes);
}

bool validPortOrRange(std::string_view value) {
    std::size_t colon = value.find(':');
    std::string_view first = value.substr(0, colon);
    std::optional<long> low = portNumber(first);
    if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos) return false;
    if (!low || *low < 1 || *low > 65535) return false;
    if (colon == std::string_view::npos) return true;
    std::string_view second = value.substr(colon + 1);
    if (second.empty()) return true;
    std::optional<long> high = portNumber(second);
    return high && *high >= *low && *high <= 65535;
}

Status validateChain(std::string_view chain) {
    if (chain.empty() || chain.size() > 28) return Error{"chain must be between 1 and 28 characters"};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        char c = chain[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool ok = letter || c == '_' || (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
        if (!ok) return Error{"chain contains unsupported characters"};
    }
    return std::nullopt;
}

Result<std::vector<std::string>> validateRuleSpec(const RuleSpec& spec) {
    std::string protocol = changeCase(spec.Protocol, false);
    if (!member(supportedProtocols, protocol)) return Error{"protocol must be all, tcp, udp, or icmp"};
    std::string target = changeCase(spec.Target, true);
    if (!member(supportedTargets, target)) return Error{"target must be ACCEPT, DROP, or REJECT"};

    std::vector<std::string> args{"-p", protocol};
    const std::pair<std::string_view, const std::string*> addresses[] = {{"-s", &spec.Source}, {"-d", &spec.Dest}};
    for (const auto& [option, value] : addresses) {
        if (value->empty()) continue;
        if (!validIPOrCIDR(*value)) return Error{std::string(option) + " must be an IP address or CIDR range"};
        args.emplace_back(option);
        args.push_back(*value);
    }
    if (!spec.DPort.empty()) {
        if (protocol != "tcp" && protocol != "udp") return Error{"destination ports require tcp or udp"};
        if (!validPortOrRange(spec.DPort)) return Error{"destination port must be 1-65535 or a valid range"};
        args.emplace_back("--dport");
        args.push_back(spec.DPort);
    }
    args.emplace_back("-j");
    args.push_back(target);
    return args;
}

}  // namespace firewall
