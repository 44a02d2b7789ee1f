/*
 * Makes a connection id from 16 random bytes written as 32 lower-case hex digits, high nibble
 * first. This is the form matchesConnectionID accepts. A failure of the random source is wrapped.
 */
#include <array>

#include "config/config.h"

Result<std::string> newConnectionIDFrom(RandomSource& random) {
    std::array<unsigned char, 16> bytes{};
    if (Status s = random.fill(bytes.data(), bytes.size())) return wrapError("generate connection id", *s);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(2 * bytes.size());
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 0xF];
    }
    return id;
}

Result<std::string> newConnectionID() { return newConnectionIDFrom(systemRandom()); }
