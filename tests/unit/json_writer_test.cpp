#include "util/json_writer.h"

#include <gtest/gtest.h>

TEST(JsonWriter, EscapesLikeTheFileFormat) {
    struct Case { std::string in, out; } cases[] = {
        {"plain", "\"plain\""},
        {"<a>&", "\"\\u003ca\\u003e\\u0026\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
        {"Gr\xc3\xbc\xc3\x9f" "e", "\"Gr\xc3\xbc\xc3\x9f" "e\""},
        {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(JsonWriter, IndentedFormKeepsEmptyListsOnTheirLine) {
    JsonWriter j(true);
    j.beginObject().key("a").string("x").key("list").beginArray().endArray();
    j.key("items").beginArray().beginObject().key("id").number(1).endObject().endArray();
    j.endObject();
    EXPECT_EQ(j.text(), "{\n  \"a\": \"x\",\n  \"list\": [],\n  \"items\": [\n    {\n      \"id\": 1\n    }\n  ]\n}");
}
