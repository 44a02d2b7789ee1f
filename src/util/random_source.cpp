/*
 * Backs the random source with libsodium, initialized once on first use. If that initialization
 * fails, every later fill reports an error.
 */
#include "util/random_source.h"

#include <sodium.h>

Status SystemRandom::fill(unsigned char* out, std::size_t size) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) return Error{"random source unavailable"};
    randombytes_buf(out, size);
    return std::nullopt;
}

RandomSource& systemRandom() {
    static SystemRandom source;
    return source;
}
