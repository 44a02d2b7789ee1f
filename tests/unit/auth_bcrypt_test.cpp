/*
 * Checks bcrypt verification against hashes made by other tools and against malformed or truncated
 * texts. It also checks that passwords the algorithm would cut at 72 bytes or at a NUL are
 * refused, and the format bcryptHash writes. The asynchronous hasher must hash at cost 12 without
 * blocking the thread that runs the io_context, and must fail when its random source cannot give a
 * salt.
 */
#include "auth/bcrypt.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <thread>

#include "auth/password_hasher.h"
#include "fake_random.h"

namespace {

const std::string kPassword = "correct horse battery";

// Made by other tools: htpasswd -nbBC 5 (2y), htpasswd -nbBC 4 with a UTF-8 password (2y),
// libxcrypt through Python's crypt module (2b).
const std::string kHtpasswd2y = "$2y$05$j3QvWhQ.GpoG7awL9nVM1O9sbBCN5BxwZIFOnQaJfzxnSxW4YHWhq";
const std::string kHtpasswdUtf8 = "$2y$04$bxVkwi3/DensPLs09bIbROiCerDuKoBrcFL66ySGws6.isOLgr2Yq";
const std::string kUtf8Password = "Z\xc3\xbc" "rich-Stra\xc3\x9f" "e-\xc3\xbc" "n\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9";
const std::string kXcrypt2b = "$2b$04$JZDmmFGQ7jmOSmrQv1TcxeC7/kVvHv59xEGfyGhvAO/Kf92SNqAji";
const std::string k2a = "$2a$04$abcdefghijklmnopqrstuuqREtd3VJD2QVZbuFskFSLk6eRIrQoOS";
// The same hash written without a minor letter.
const std::string kNoMinor = "$2$04$abcdefghijklmnopqrstuuqREtd3VJD2QVZbuFskFSLk6eRIrQoOS";
// 72 times "a", libxcrypt 2b.
const std::string k72 = "$2b$04$cjI63OvMLLIbdJAtfPHnQOhC7qVLYpW4H1VhGbzH1MSWC4FZBQVlu";

// Each hash carries its own version letter and cost, and only the exact password matches: a
// changed letter, an empty password or a trailing space all fail.
TEST(BcryptVerify, AcceptsHashesOfOtherTools) {
    struct Case {
        std::string password, hash;
        bool matches;
    } cases[] = {
        {kPassword, kHtpasswd2y, true},
        {kPassword, kXcrypt2b, true},
        {kPassword, k2a, true},
        {kPassword, kNoMinor, true},
        {kUtf8Password, kHtpasswdUtf8, true},
        {std::string(72, 'a'), k72, true},
        {"correct horse batterY", kHtpasswd2y, false},
        {"", kXcrypt2b, false},
        {kPassword + " ", k2a, false},
    };
    for (const Case& c : cases) EXPECT_EQ(auth::bcryptVerify(c.password, c.hash), c.matches) << c.hash;
}

TEST(BcryptVerify, NothingButWholeBcryptTextsVerify) {
    const std::string sha512 =
        "$6$saltsalt$G9wFFnnUFCPffgjGaIp8t6onbqx3zGbMIn93ecLfBFGJpBV3/0HPLZ17qYbjb.WJDtXbmuMlQ9NnvzVms5ZXj.";
    // Skipping the 7 characters of "$2a$04$" leaves the 22-character salt and the 31-character
    // hash, 53 in all. Each entry below changes the prefix or one character while keeping that
    // tail.
    const std::string tail = k2a.substr(7);
    // The one-digit-cost entry has 6 + 53 + 1 = 60 characters, the normal length, so only its cost
    // field is at fault. The "!" entry replaces the last salt character with one outside the
    // bcrypt alphabet.
    const std::string refused[] = {
             sha512,                      // a valid crypt text of the password, but not bcrypt
             std::string(),
             kPassword,
             k2a.substr(0, 59),           // cut short
             k2a + "x",
             "$2a$03$" + tail,            // cost out of range
             "$2a$32$" + tail,
             "$2a$4$" + tail + "S",
             "$2a$0a$" + tail,
             "$2x$04$" + tail,            // the old sign-extension variant
             "$2c$04$" + tail,
             "$3a$04$" + tail,
             "$2a$04$" + tail.substr(0, 21) + "!" + tail.substr(22),
             "$2a$04$abcdefghijklmnopqrstuu",  // a setting without hash
         };
    for (const std::string& stored : refused)
        EXPECT_FALSE(auth::bcryptVerify(kPassword, stored)) << stored;
}

TEST(BcryptVerify, RefusesPasswordsBcryptWouldCutShort) {
    // bcrypt reads 72 bytes: any tail would otherwise be let in.
    EXPECT_FALSE(auth::bcryptVerify(std::string(72, 'a') + "anything", k72));
    // Even a single byte past 72 is refused, not just a longer tail.
    EXPECT_FALSE(auth::bcryptVerify(std::string(73, 'a'), k72));
    // The C interface stops at a NUL byte.
    EXPECT_FALSE(auth::bcryptVerify(kPassword + std::string(1, '\0') + "tail", k2a));
}

TEST(BcryptHash, WritesVersion2aAtTheGivenCost) {
    std::array<unsigned char, auth::kBcryptSaltBytes> salt{};
    // Fixed salt bytes 0, 13, 26 and so on, wrapping modulo 256 at the cast, make the hash
    // independent of any random source.
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<unsigned char>(i * 13);
    Result<std::string> hashed = auth::bcryptHash(kPassword, salt, 4);
    ASSERT_TRUE(hashed.ok());
    // A complete bcrypt text is 60 characters: 7 of prefix, 22 of salt and 31 of hash.
    EXPECT_EQ(hashed->size(), 60u);
    EXPECT_TRUE(hashed->starts_with("$2a$04$")) << *hashed;
    EXPECT_TRUE(auth::bcryptVerify(kPassword, *hashed));
    // The NUL refusal applies to hashing as well.
    EXPECT_FALSE(auth::bcryptHash(kPassword + std::string(1, '\0'), salt, 4).ok());
}

// The real hasher: cost 12, on its own thread, while the caller's thread keeps serving.
boost::asio::awaitable<void> hashAndVerify(auth::PasswordHasher& hasher, std::string* hash, bool* verified,
                                           bool* otherWorkRanMeanwhile, const bool* otherWorkFlag) {
    auto hashing = hasher.hash(kPassword);
    Result<std::string> hashed = co_await std::move(hashing);
    *otherWorkRanMeanwhile = *otherWorkFlag;
    if (!hashed) co_return;
    *hash = *hashed;
    auto checking = hasher.verify(kPassword, *hashed);
    *verified = co_await std::move(checking);
}

TEST(BcryptHasher, HashesAtCost12OffTheCallersThread) {
    FakeRandom random;
    auto hasher = auth::makeBcryptHasher(random);
    boost::asio::io_context io;
    std::string hash;
    bool verified = false, meanwhile = false, otherWork = false;
    auto task = hashAndVerify(*hasher, &hash, &verified, &meanwhile, &otherWork);
    boost::asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    // co_spawn queued the coroutine before this post. The flag can therefore be set before the
    // coroutine resumes only if hashing suspended it and freed the io_context thread; a blocking
    // hash would finish first and leave meanwhile false.
    boost::asio::post(io, [&] { otherWork = true; });
    io.run();
    EXPECT_TRUE(meanwhile) << "the I/O thread was blocked while hashing";
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_TRUE(hash.starts_with("$2a$12$")) << hash;
    EXPECT_TRUE(verified);
    // One draw in total, for the salt; verifying must not draw.
    EXPECT_EQ(random.draws, 1);
}

boost::asio::awaitable<void> hashOnce(auth::PasswordHasher& hasher, bool* failed) {
    auto hashing = hasher.hash(kPassword);
    Result<std::string> hashed = co_await std::move(hashing);
    *failed = !hashed.ok();
}

TEST(BcryptHasher, FailsWhenNoSaltCanBeDrawn) {
    FakeRandom random;
    // Draw 0 is the first one, so the salt draw fails.
    random.failFromDraw = 0;
    auto hasher = auth::makeBcryptHasher(random);
    boost::asio::io_context io;
    bool failed = false;
    boost::asio::co_spawn(io, hashOnce(*hasher, &failed), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    io.run();
    EXPECT_TRUE(failed);
}

}  // namespace
