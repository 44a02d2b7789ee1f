#pragma once
// Tokens: session ids, CSRF tokens and the setup token are all 32 random bytes written in
// unpadded URL-safe base64 (43 characters). Only SHA-256 hashes of setup tokens are stored.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/random_source.h"
#include "util/result.h"

namespace auth {

inline constexpr std::size_t kTokenBytes = 32;
inline constexpr std::size_t kTokenLength = 43;

// A fresh token, or the random source's error unchanged.
Result<std::string> randomToken(RandomSource& random);

// SHA-256 of the token's bytes as 64 lowercase hexadecimal digits.
std::string tokenHash(std::string_view token);

// Whether `expectedHash` (hex, either letter case) is the hash of `token`. Empty inputs and
// hashes that are not exactly 32 bytes of hex never match. The digests are compared in
// constant time.
bool tokenMatches(std::string_view token, std::string_view expectedHash);

// Equal length and equal bytes; the time taken depends only on the lengths.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace auth
