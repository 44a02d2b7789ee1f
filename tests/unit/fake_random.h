#pragma once
// A predictable random source that can be told to fail from a given draw on.
#include <cstddef>

#include "util/random_source.h"

class FakeRandom final : public RandomSource {
public:
    Status fill(unsigned char* out, std::size_t size) override {
        if (failFromDraw >= 0 && draws >= failFromDraw) return Error{"entropy exhausted"};
        ++draws;
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(next++ * 37 + 11);
        return std::nullopt;
    }

    int draws = 0;
    int failFromDraw = -1;  // -1: never fail
    unsigned next = 1;
};
