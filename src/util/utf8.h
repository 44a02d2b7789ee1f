#pragma once
// Small UTF-8 helpers with Go's semantics: a byte that does not start a valid, shortest-form
// sequence decodes as one invalid byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Decodes the sequence that starts at `at` (which must be < text.size()).
Decoded decode(std::string_view text, std::size_t at);

// Number of code points; each invalid byte counts as one.
std::size_t countCodePoints(std::string_view text);

// White space as Unicode defines it (Go's unicode.IsSpace).
bool isSpace(char32_t c);

// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view text);

// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string_view> fields(std::string_view text);

// Whether the code point prints as itself in quoted form: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
bool isPrint(char32_t c);

}  // namespace utf8
