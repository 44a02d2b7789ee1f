#pragma once
// The cryptographic random source, behind an interface so a failing source can be tested.
#include <cstddef>

#include "util/result.h"

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `out` with `size` random bytes, or says why it could not.
    virtual Status fill(unsigned char* out, std::size_t size) = 0;
};

// The system's source (getrandom via libsodium).
class SystemRandom final : public RandomSource {
public:
    Status fill(unsigned char* out, std::size_t size) override;
};

// The process-wide default source.
RandomSource& systemRandom();
