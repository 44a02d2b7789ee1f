/*
 * Tests the token helpers. randomToken draws 43-character URL-safe tokens and passes a failing
 * random source's error through. tokenHash gives lowercase hex SHA-256, tokenMatches checks a
 * token against a stored hash, and constantTimeEqual compares strings of any length.
 */
#include "auth/tokens.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_random.h"
#include "util/random_source.h"

namespace {

// True when every character of text is in alphabet, which includes empty text.
bool onlyFrom(std::string_view text, std::string_view alphabet) {
    return text.find_first_not_of(alphabet) == std::string_view::npos;
}

TEST(RandomToken, Is43UrlSafeCharactersAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        Result<std::string> token = auth::randomToken(systemRandom());
        ASSERT_TRUE(token.ok());
        EXPECT_EQ(token->size(), 43u);
        EXPECT_TRUE(onlyFrom(*token, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) << *token;
        seen.insert(*token);
    }
    // Fifty distinct results show no two calls returned the same token.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(RandomToken, PassesTheSourceErrorOn) {
    FakeRandom random;
    random.failFromDraw = 0;
    Result<std::string> token = auth::randomToken(random);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().message, "entropy exhausted");
}

TEST(TokenHash, IsLowercaseHexSha256) {
    // Checked against the standard SHA-256 digests of these two inputs.
    EXPECT_EQ(auth::tokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(auth::tokenHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(TokenMatches, AcceptsOnlyTheWholeHashOfTheToken) {
    const std::string token = "k9Qm2Zb7xLr0pV4sT8wYc1nD5fH3jA6eG_uI-oKqRtE";
    const std::string hash = auth::tokenHash(token);
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string mixed = hash.substr(0, 32) + upper.substr(32);
    struct Case {
        std::string token, hash;
        bool matches;
    } cases[] = {
        {token, hash, true},
        {token, upper, true},
        {token, mixed, true},
        {"", hash, false},
        {"", auth::tokenHash(""), false},  // an empty token never matches, not even its own hash
        {token, "", false},
        {token + "x", hash, false},
        {token, hash.substr(0, 62), false},
        {token, hash + "00", false},
        {token, hash.substr(0, 63), false},
        {token, hash.substr(0, 63) + "g", false},
        {token, hash + " ", false},
        {token, " " + hash, false},
        {token, hash.substr(0, 62) + ":" + hash.substr(62), false},
        {token, auth::tokenHash("other"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(auth::tokenMatches(c.token, c.hash), c.matches) << c.token << " / " << c.hash;
}

TEST(ConstantTimeEqual, NeedsEqualLengthAndBytes) {
    // Unequal lengths are refused outright, and two empty strings count as equal.
    EXPECT_TRUE(auth::constantTimeEqual("", ""));
    EXPECT_TRUE(auth::constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(auth::constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(auth::constantTimeEqual("abc", "ab"));
    EXPECT_FALSE(auth::constantTimeEqual("", "a"));
}

}  // namespace
