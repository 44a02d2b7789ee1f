/*
 * Builds JSON text by appending to one string: appendJsonString writes a quoted, escaped string,
 * and JsonWriter keeps a stack with one entry per open object or array. That stack tells each
 * value whether a comma must come first and, in indented form, a line break and indentation. Every
 * value method, and key, calls beforeValue before writing. key sets afterKey_ so the value that
 * follows goes straight after the colon without being counted a second time. Callers must pair
 * each begin with its end and give each object member a key before its value.
 */
#include "util/json_writer.h"

#include "util/utf8.h"

namespace {
const char* hex = "0123456789abcdef";

void appendEscapedCodePoint(std::string& out, unsigned cp) {
    out += "\\u";
    out += hex[(cp >> 12) & 0xF];
    out += hex[(cp >> 8) & 0xF];
    out += hex[(cp >> 4) & 0xF];
    out += hex[cp & 0xF];
}
}  // namespace

namespace {
// Printable ASCII that needs no escape: by far most of what the service writes (rule texts).
bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&'; }
}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy a run of plain bytes at once, then handle the one byte that ended it.
        std::size_t run = i;
        while (run < s.size() && plainByte(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '<': case '>': case '&': appendEscapedCodePoint(out, c); break;
                default:
                    if (c < 0x20) appendEscapedCodePoint(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        auto decoded = utf8::decode(s, i);
        if (!decoded.valid) {
            out += "\\ufffd";
            i += 1;
            continue;
        }
        if (decoded.codePoint == 0x2028 || decoded.codePoint == 0x2029) {
            appendEscapedCodePoint(out, decoded.codePoint);
        } else {
            out.append(s.substr(i, decoded.length));
        }
        i += decoded.length;
    }
    out += '"';
}

// A value right after a key needs no separator. A top-level value gets none either, so several
// top-level values run together. Otherwise a comma comes before every entry but the first, and in
// indented form each entry starts a new line, indented two spaces per open level.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (level.count > 0) out_ += ',';
    if (indented_) {
        out_ += '\n';
        out_.append(2 * stack_.size(), ' ');
    }
    ++level.count;
}

void JsonWriter::open(char c) {
    beforeValue();
    out_ += c;
    stack_.push_back(Level{});
}

// Must match an earlier open. An empty container closes on the same line, giving [] or {};
// otherwise the bracket goes on a new line at the parent's depth. Indented {"a":1} traces as {,
// line feed, two spaces, "a": 1, line feed, }.
void JsonWriter::close(char c) {
    bool hadMembers = stack_.back().count > 0;
    stack_.pop_back();
    if (indented_ && hadMembers) {
        out_ += '\n';
        out_.append(2 * stack_.size(), ' ');
    }
    out_ += c;
}

JsonWriter& JsonWriter::beginObject() { open('{'); return *this; }
JsonWriter& JsonWriter::endObject() { close('}'); return *this; }
JsonWriter& JsonWriter::beginArray() { open('['); return *this; }
JsonWriter& JsonWriter::endArray() { close(']'); return *this; }

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    appendJsonString(out_, name);
    out_ += indented_ ? ": " : ":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    beforeValue();
    appendJsonString(out_, text);
    return *this;
}

JsonWriter& JsonWriter::number(std::int64_t n) {
    beforeValue();
    out_ += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    beforeValue();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    beforeValue();
    out_.append(json);
    return *this;
}
