#include "util/go_quote.h"

#include <gtest/gtest.h>

TEST(QuoteGo, Escapes) {
    struct Case { std::string in, out; } cases[] = {
        {"", R"("")"},
        {"Web 1", R"("Web 1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        {"bad\xff\xc3", R"("bad\xff\xc3")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xc2\x80\xc2\xa0\xe2\x80\xa8\xef\xbb\xbf", R"("\u0080\u00a0\u2028\ufeff")"},
        {"\xcd\xb8", R"("\u0378")"},
        {"\xf3\xb0\x80\x80\xf3\xa0\x80\x81", R"("\U000f0000\U000e0001")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteGo(c.in), c.out) << c.in;
}
