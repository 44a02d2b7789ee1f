#pragma once
// Splitting one fuzz input into the several values a target needs, so that the fuzzer can grow
// each value independently: values are separated by a byte that rarely matters to the parsers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzinput {

inline constexpr char kSeparator = '\x1f';

// The input cut at every separator byte; always at least `minimum` parts (missing ones empty).
inline std::vector<std::string_view> parts(const std::uint8_t* data, std::size_t size, std::size_t minimum) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t cut = text.find(kSeparator);
        out.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    while (out.size() < minimum) out.emplace_back();
    return out;
}

// Stops the fuzzer with a message when a property of the code under test does not hold.
[[noreturn]] inline void fail(std::string_view what, std::string_view input) {
    std::fprintf(stderr, "property failed: %.*s\ninput: ", static_cast<int>(what.size()), what.data());
    for (unsigned char c : input) std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view input) {
    if (!holds) fail(what, input);
}

}  // namespace fuzzinput
