/*
 * Decodes UTF-8 one sequence at a time, and builds counting, trimming and splitting on decode, so
 * all of them treat an invalid byte as a one-byte unit that is not white space.
 */
#include "util/utf8.h"

namespace utf8 {

// Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused outright. min rejects overlong forms, and
// the final check rejects surrogates and values past U+10FFFF. For example, 0xC3 0xA9 gives (0x03
// << 6) | 0x29 = 0xE9 with length 2.
Decoded decode(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(at);
    if (c < 0x80) return {c, 1, true};
    std::size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
    else return {0xFFFD, 1, false};
    // A sequence cut off by the end of the text is invalid, and only its first byte is consumed.
    if (at + need >= s.size()) return {0xFFFD, 1, false};
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char n = byte(at + k);
        if ((n & 0xC0) != 0x80) return {0xFFFD, 1, false};
        cp = (cp << 6) | (n & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1, false};
    return {cp, need + 1, true};
}

std::size_t countCodePoints(std::string_view s) {
    std::size_t n = 0;
    // decode returns a length of at least 1, so the loop always advances and ends.
    for (std::size_t i = 0; i < s.size(); i += decode(s, i).length) ++n;
    return n;
}

bool isSpace(char32_t c) {
    switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {
// Length of the white-space sequence starting at i, or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    Decoded d = decode(s, i);
    return d.valid && isSpace(d.codePoint) ? d.length : 0;
}
// Length of a white-space sequence ending just before `end`, or 0. Like decoding backwards:
// step back over continuation bytes to a start byte, and take the sequence only when it ends
// exactly at `end`.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    // A sequence is at most four bytes long, so the backward scan goes no further back than end -
    // 4.
    std::size_t limit = end >= 4 ? end - 4 : 0;
    std::size_t start = end - 1;
    while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // Decoding within s.substr(0, end) keeps a sequence from reaching past end. The length check
    // then drops a start byte whose sequence would stop short of end.
    Decoded d = decode(s.substr(0, end), start);
    if (start + d.length != end) return 0;
    return d.valid && isSpace(d.codePoint) ? d.length : 0;
}
}  // namespace

std::string_view trimSpace(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t n = spaceAt(s, b);
        if (n == 0) break;
        b += n;
    }
    std::size_t e = s.size();
    // The e > b bound stops the backward pass at the trimmed start, so text that is all white
    // space gives an empty view.
    while (e > b) {
        std::size_t n = spaceBefore(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // npos means no field is open. An invalid byte counts as non-space and so stays inside a
    // field.
    std::size_t start = std::string_view::npos;
    while (i < s.size()) {
        std::size_t n = spaceAt(s, i);
        if (n > 0) {
            if (start != std::string_view::npos) {
                out.push_back(s.substr(start, i - start));
                start = std::string_view::npos;
            }
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            i += decode(s, i).length;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

}  // namespace utf8
