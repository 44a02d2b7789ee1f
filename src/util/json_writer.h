#pragma once
// Writes JSON text the way the service's peers expect it: HTML-safe escaping of < > &,
// U+2028/U+2029 escaped, invalid UTF-8 replaced by \ufffd, and an optional two-space
// indented form with [] for empty lists and no final line feed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

class JsonWriter {
public:
    explicit JsonWriter(bool indented = false) : indented_(indented) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& number(std::int64_t n);
    JsonWriter& boolean(bool b);
    JsonWriter& null();
    // Inserts already-encoded JSON as one value.
    JsonWriter& raw(std::string_view json);

    // Room for `bytes` of output, for callers that know a large answer's size in advance.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void beforeValue();
    void open(char c);
    void close(char c);

    struct Level {
        int count = 0;
    };
    bool indented_;
    bool afterKey_ = false;
    std::vector<Level> stack_;
    std::string out_;
};
