/*
 * Tests the utf8 helpers: decode reads one code point at an offset, trimSpace and fields treat
 * Unicode white space as space rather than ASCII alone, and isPrint classifies code points.
 * Malformed or truncated bytes never count as space or as a split point; they stay in the text.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, DecodeRefusesMalformedSequencesOneByteAtATime) {
    struct Case { std::string in; char32_t cp; std::size_t length; bool valid; } cases[] = {
        {"a", 'a', 1, true},
        {"\xc3\xa4", 0xE4, 2, true},
        {"\xe2\x82\xac", 0x20AC, 3, true},
        {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
        {"\xc0\x80", 0xFFFD, 1, false},          // overlong
        {"\xe0\x80\x80", 0xFFFD, 1, false},      // overlong
        {"\xed\xa0\x80", 0xFFFD, 1, false},      // surrogate
        {"\xf4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
        {"\xe2\x82", 0xFFFD, 1, false},          // cut short
        {"\x80", 0xFFFD, 1, false},              // lone continuation
    };
    // A malformed sequence yields U+FFFD with length 1, so a caller advancing by length resumes at
    // the very next byte.
    for (const auto& c : cases) {
        utf8::Decoded d = utf8::decode(c.in, 0);
        EXPECT_EQ(d.codePoint, c.cp) << c.in;
        EXPECT_EQ(d.length, c.length) << c.in;
        EXPECT_EQ(d.valid, c.valid) << c.in;
    }
}

TEST(Utf8, TrimSpaceBothEnds) {
    struct Case { std::string in, out; } cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r a", "a"},
        {"\xe3\x80\x80" "a" "\xe3\x80\x80", "a"},        // ideographic space
        {"a\xc2\xa0", "a"},                              // no-break space
        {"a\xc2\x85", "a"},                              // next line
        {"a\xe2\x80\x83\xe2\x80\xa9", "a"},              // em space, paragraph separator
        {"\xc2\xa0", ""},
        {"a\xa0", "a\xa0"},                              // a stray byte is not a space
        {"a\x85 ", "a\x85"},
        {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},        // zero width space is not white space
        {"a\xe3\x80", "a\xe3\x80"},
        {"", ""},
    };
    // Only complete, valid white-space sequences are trimmed; stray or truncated bytes stay, and
    // input that is all space becomes empty.
    for (const auto& c : cases) EXPECT_EQ(utf8::trimSpace(c.in), c.out) << c.in;
}

TEST(Utf8, FieldsSplitAtWhiteSpaceRuns) {
    using V = std::vector<std::string_view>;
    // Splitting uses runs of any white space, and empty pieces at either end are dropped.
    EXPECT_EQ(utf8::fields("  -A  INPUT\xe3\x80\x80-j\tACCEPT "), (V{"-A", "INPUT", "-j", "ACCEPT"}));
    EXPECT_EQ(utf8::fields(" \xc2\xa0 "), V{});
    // An invalid byte is neither a separator nor removed.
    EXPECT_EQ(utf8::fields("x\xffy"), V{"x\xffy"});
}

TEST(Utf8, PrintableByCategory) {
    struct Case { char32_t c; bool print; } cases[] = {
        {' ', true},     {'~', true},      {0x7F, false},    {0x85, false},   {0xA0, false},  {0xAD, false},
        {0xE9, true},    {0x378, false},   {0x600, false},   {0x20AC, true},  {0x200B, false}, {0x2028, false},
        {0x3000, false}, {0xE000, false},  {0xFEFF, false},  {0x1F600, true}, {0xE0001, false}, {0x10FFFF, false},
    };
    // Among spaces only the ASCII space is printable; controls, format characters, separators,
    // private use, unassigned code points and U+10FFFF are not.
    for (const auto& c : cases) EXPECT_EQ(utf8::isPrint(c.c), c.print) << std::hex << static_cast<unsigned>(c.c);
}
