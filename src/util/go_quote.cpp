#include "util/go_quote.h"

#include "util/utf8.h"

std::string quoteGo(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        utf8::Decoded d = utf8::decode(s, i);
        // An undecodable byte is escaped on its own and the walk resumes at the very next byte, so
        // the bytes after it are still decoded normally.
        if (!d.valid) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
            i += 1;
            continue;
        }
        char32_t c = d.codePoint;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else if (utf8::isPrint(c)) {
                    // The code point's original d.length bytes are copied rather than re-encoded.
                    out.append(s.substr(i, d.length));
                } else if (c < 0x10000) {
                    out += "\\u";
                    // Four lowercase hex digits, highest first (shifts 12, 8, 4, 0); the \U branch
                    // below writes eight the same way.
                    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
                } else {
                    out += "\\U";
                    for (int shift = 28; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
                }
        }
        i += d.length;
    }
    out += '"';
    return out;
}
