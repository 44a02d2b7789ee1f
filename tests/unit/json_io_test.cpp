/*
 * Tests decodeJSON through a small helper that builds a request, binds three typed fields of a
 * Record and returns the Status, optionally copying out the response. A present Status means
 * refusal, and its message is checked either exactly or only by the "invalid JSON: " prefix. The
 * cases cover empty and truncated bodies, unknown and mistyped fields, trailing data,
 * case-insensitive key matching and bodies flagged as too large, where the response must also
 * close the connection.
 */
#include "app/json_io.h"

#include <gtest/gtest.h>

namespace {

struct Record {
    std::string name;
    std::int64_t line = 0;
    bool flag = false;
};

// The field table binds by reference, so a successful decode fills rec in place; tooLarge sets the
// request flag that makes the size limit part of the reading.
Status decode(const std::string& body, Record& rec, bool tooLarge = false, http::Response* out = nullptr) {
    http::Request r;
    r.body = body;
    r.bodyTooLarge = tooLarge;
    http::Response w;
    const jsonfields::Field fields[] = {
        jsonfields::text("name", rec.name),
        jsonfields::int64("line", rec.line),
        jsonfields::boolean("flag", rec.flag),
    };
    Status s = decodeJSON(w, r, fields, "record");
    if (out) *out = w;
    return s;
}

}  // namespace

TEST(DecodeJSON, Refusals) {
    struct Case { std::string body; std::string message; } cases[] = {
        {"", "invalid JSON: EOF"},
        {"  \n", "invalid JSON: EOF"},
        {"{\"name\":", "invalid JSON: unexpected EOF"},
        {"{\"nope\":1}", "invalid JSON: json: unknown field \"nope\""},
        {"{} {}", "request must contain exactly one JSON value"},
        {"{}x", "request must contain exactly one JSON value"},
        {"{\"line\":\"3\"}", ""},
        {"{\"line\":1.5}", ""},
        {"{\"line\":1e3}", ""},
        {"[1]", ""},
    };
    for (const auto& c : cases) {
        Record rec;
        Status s = decode(c.body, rec);
        ASSERT_TRUE(s.has_value()) << c.body;
        // An empty expected message pins only the prefix, as for a string, fraction or exponent
        // given to the int64 field.
        if (!c.message.empty()) EXPECT_EQ(s->message, c.message) << c.body;
        else EXPECT_EQ(s->message.rfind("invalid JSON: ", 0), 0u) << s->message;
    }
}

TEST(DecodeJSON, ReadingRules) {
    Record rec;
    // Keys match without regard to case, so "NAME" and "name" both reach name and the later one
    // wins, "Line" sets line, null leaves flag false, and trailing white space is accepted.
    EXPECT_FALSE(decode("{\"NAME\":\"a\",\"name\":\"b\",\"Line\":7,\"flag\":null}  \n\t", rec));
    EXPECT_EQ(rec.name, "b");
    EXPECT_EQ(rec.line, 7);
    EXPECT_FALSE(rec.flag);

    Record exact;
    EXPECT_FALSE(decode("{\"name\":\"exact\",\"NAME\":\"fold\"}", exact));
    EXPECT_EQ(exact.name, "fold") << "members apply in order: the later key wins";

    Record none;
    // A top-level null is accepted and leaves every field untouched.
    EXPECT_FALSE(decode("null", none));
    EXPECT_EQ(none.name, "");
}

TEST(DecodeJSON, BodyBeyondTheLimit) {
    Record rec;
    http::Response w;
    // The first value is complete within the limit: more data follows.
    Status s = decode("{\"name\":\"a\"}" + std::string(100, ' '), rec, true, &w);
    // A complete first value followed by more bytes is refused as trailing data rather than as too
    // large, and the response still asks to close the connection.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->message, "request must contain exactly one JSON value");
    EXPECT_TRUE(w.close);
    EXPECT_EQ(w.headers.get("Connection"), "close");
    // The first value is still open at the limit.
    s = decode("{\"name\":\"" + std::string(16000, 'a'), rec, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->message, "invalid JSON: http: request body too large");
}
