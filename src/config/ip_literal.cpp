/*
 * Classifies text as an IPv4 or IPv6 literal with inet_pton, trying IPv4 first. The all-zero
 * addresses are flagged as unspecified.
 */
#include "config/ip_literal.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

IPLiteral parseIPLiteral(std::string_view text) {
    IPLiteral out;
    // inet_pton reads a C string, so an embedded NUL must not cut the text short.
    if (text.find('\0') != std::string_view::npos) return out;
    std::string s(text);
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET, s.c_str(), bytes.data()) == 1) {
        out.valid = true;
        // An IPv4 result fills only the first four bytes.
        out.unspecified = std::all_of(bytes.begin(), bytes.begin() + 4, [](unsigned char b) { return b == 0; });
        return out;
    }
    if (inet_pton(AF_INET6, s.c_str(), bytes.data()) == 1) {
        out.valid = true;
        static constexpr std::array<unsigned char, 16> v4mappedZero = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
        bool allZero = std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
        out.unspecified = allZero || bytes == v4mappedZero;
    }
    return out;
}
