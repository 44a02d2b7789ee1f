/*
 * Makes and checks tokens with libsodium: bytes from the given random source are written as
 * URL-safe base64 without padding, and setup tokens are checked by comparing SHA-256 digests.
 */
#include "auth/tokens.h"

#include <sodium.h>

#include <array>

namespace auth {

Result<std::string> randomToken(RandomSource& random) {
    std::array<unsigned char, kTokenBytes> bytes{};
    if (Status s = random.fill(bytes.data(), bytes.size())) return *s;
    // The encoded length includes the terminating NUL, so 43 characters need 44 bytes.
    char text[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Both the raw bytes and the text buffer are wiped once the token has been copied into the
    // string.
    sodium_memzero(bytes.data(), bytes.size());
    std::string token(text);
    sodium_memzero(text, sizeof text);
    return token;
}

namespace {

std::array<unsigned char, crypto_hash_sha256_BYTES> digestOf(std::string_view token) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return digest;
}

}  // namespace

std::string tokenHash(std::string_view token) {
    auto digest = digestOf(token);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    // sodium_bin2hex writes lowercase digits and a terminating NUL, hence 65 bytes.
    sodium_bin2hex(hex, sizeof hex, digest.data(), digest.size());
    return std::string(hex);
}

bool tokenMatches(std::string_view token, std::string_view expectedHash) {
    // An empty token is refused even though its hash would be a valid text.
    if (token.empty() || expectedHash.empty()) return false;
    std::array<unsigned char, crypto_hash_sha256_BYTES> expected{};
    std::size_t decoded = 0;
    // A null end pointer makes any byte that is not part of a hex pair a failure.
    if (sodium_hex2bin(expected.data(), expected.size(), expectedHash.data(), expectedHash.size(), nullptr,
                       &decoded, nullptr) != 0)
        return false;
    // 62 hex digits decode to 31 bytes and fail here; more than 64 digits already make
    // sodium_hex2bin fail.
    if (decoded != expected.size()) return false;
    auto digest = digestOf(token);
    // sodium_memcmp takes the same time wherever the digests differ.
    return sodium_memcmp(digest.data(), expected.data(), digest.size()) == 0;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Skips the comparison for empty views, whose data pointers may be null.
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace auth
