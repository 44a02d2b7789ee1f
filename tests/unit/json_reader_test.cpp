/*
 * Exercises jsonreader's two entry points: readDocument, which requires the whole input to be one
 * value, and readFirst, which stops after the first value and reports where it ended. Each Reading
 * carries an outcome (Complete, Empty, Incomplete or Invalid), an error message for Invalid, an
 * end offset and the parsed boost::json value. describe flattens the outcome into one string so
 * each table compares a single column. The tables pin exact error wording, that whitespace alone
 * is Empty, and that a value cut off at end of input is Incomplete rather than Invalid.
 */
#include "util/json_reader.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using jsonreader::Reading;
using Outcome = Reading::Outcome;

namespace {

// "ok", "empty", "incomplete" or the error message.
std::string describe(const Reading& r) {
    switch (r.outcome) {
        case Outcome::Complete: return "ok";
        case Outcome::Empty: return "empty";
        case Outcome::Incomplete: return "incomplete";
        case Outcome::Invalid: return r.error;
    }
    // Reached only if outcome holds a value outside the four enumerators.
    return "?";
}

}  // namespace

TEST(JsonReader, WholeDocumentFaults) {
    struct Case { std::string in, out; } cases[] = {
        {"", "empty"},
        {" \n\t\r", "empty"},
        {"{", "incomplete"},
        {"[1,", "incomplete"},
        {"\"abc", "incomplete"},
        {"{\"a\":", "incomplete"},
        {"{} ", "ok"},
        {"null", "ok"},
        {"-0.5e+3", "ok"},
        {"-", "invalid character ' ' in numeric literal"},
        {"tr", "invalid character ' ' in literal true (expecting 'u')"},
        {"1.", "invalid character ' ' after decimal point in numeric literal"},
        {"1e+", "invalid character ' ' in exponent of numeric literal"},
        {"{} x", "invalid character 'x' after top-level value"},
        {"{}x", "invalid character 'x' after top-level value"},
        {"1 2", "invalid character '2' after top-level value"},
        {"01", "invalid character '1' after top-level value"},
        {"[1] [", "invalid character '[' after top-level value"},
        {"x", "invalid character 'x' looking for beginning of value"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {"{,}", "invalid character ',' looking for beginning of object key string"},
        {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
        {"{\"a\" 1}", "invalid character '1' after object key"},
        {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
        {"[1 2]", "invalid character '2' after array element"},
        {"[1}", "invalid character '}' after array element"},
        {"\"a\x01\"", "invalid character '\\x01' in string literal"},
        {"\"\\x\"", "invalid character 'x' in string escape code"},
        {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
        {"-a", "invalid character 'a' in numeric literal"},
        {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
        {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
        {"fals", "invalid character ' ' in literal false (expecting 'e')"},
        {"'a'", "invalid character '\\'' looking for beginning of value"},
        {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
        {"\x80", "invalid character '\\u0080' looking for beginning of value"},
        {"[x] 1", "invalid character 'x' looking for beginning of value"},
        {std::string(10000, '[') + std::string(10000, ']'), "ok"},
        {std::string(10001, '['), "invalid character '[' exceeded max depth"},
    };
    // readDocument reports a number or literal cut short at end of input as an invalid ' '
    // character, as with "-" and "tr", while readFirst calls those same inputs incomplete; "01"
    // ends the value at "0", so the "1" is trailing data. The last two rows fix the nesting limit:
    // 10000 open brackets parse, 10001 do not. substr keeps failure output short for those long
    // inputs.
    for (const auto& c : cases) EXPECT_EQ(describe(jsonreader::readDocument(c.in)), c.out) << c.in.substr(0, 20);
}

TEST(JsonReader, FirstValueStopsAtItsEnd) {
    // end is the offset just past the first value, counting leading whitespace but not trailing: "
    // [1]{}" ends at 4 and "  true" at 6. It stays 0 when nothing complete was read.
    struct Case { std::string in, out; std::size_t end; } cases[] = {
        {"", "empty", 0},
        {"  ", "empty", 0},
        {"{} x", "ok", 2},
        {" [1]{}", "ok", 4},
        {"12x", "ok", 2},
        {"12", "ok", 2},
        {"\"a\" ", "ok", 3},
        {"  true", "ok", 6},
        {"[1,", "incomplete", 0},
        {"tr", "incomplete", 0},
        {"-", "incomplete", 0},
        {"[1,x", "invalid character 'x' looking for beginning of value", 0},
    };
    for (const auto& c : cases) {
        Reading r = jsonreader::readFirst(c.in);
        EXPECT_EQ(describe(r), c.out) << c.in;
        EXPECT_EQ(r.end, c.end) << c.in;
    }
}

TEST(JsonReader, Values) {
    struct Case { std::string in, out; } cases[] = {
        // Escapes, a surrogate pair, lone surrogates and invalid bytes read as U+FFFD.
        {R"("a\u00e9\ud83d\ude00\ud800x\udc00\/\"\\\n")", "\"a\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx\xef\xbf\xbd/\\\"\\\\\\n\""},
        {R"("\ud800\u0041")", "\"\xef\xbf\xbd" "A\""},
        {"\"\xff\xc3\xa9\"", "\"\xef\xbf\xbd\xc3\xa9\""},
        // A repeated key ends up last, holding the last value.
        {R"({"a":1,"b":2,"a":[3]})", R"({"b":2,"a":[3]})"},
        {"[-0, 1.5, -9223372036854775808, 18446744073709551615]", "[0,1.5E0,-9223372036854775808,18446744073709551615]"},
    };
    // Values are compared after boost::json::serialize, so the expected text uses its output form,
    // such as 1.5E0 for 1.5 and 0 for -0. A repeated key drops its earlier entry and is appended
    // again with the later value.
    for (const auto& c : cases) {
        Reading r = jsonreader::readDocument(c.in);
        ASSERT_EQ(r.outcome, Outcome::Complete) << c.in << ": " << r.error;
        EXPECT_EQ(boost::json::serialize(r.value), c.out) << c.in;
    }
    // An integer beyond the unsigned 64-bit range falls back to a double, while -0 stays an int64.
    EXPECT_TRUE(jsonreader::readDocument("18446744073709551616").value.is_double());
    EXPECT_TRUE(jsonreader::readDocument("-0").value.is_int64());
}
