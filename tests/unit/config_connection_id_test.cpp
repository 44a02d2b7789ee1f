/*
 * Checks connection ids: a fixed random source shows an id is its sixteen bytes in lower-case hex
 * and that a source failure is wrapped with a prefix, and a real id must match the id pattern.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "config/config.h"

namespace {

class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(const char* error = nullptr) : error_(error) {}
    Status fill(unsigned char* out, std::size_t size) override {
        if (error_) return Error{error_};
        // Byte i is i*0x11+0x0f kept to eight bits, so byte 0 is 0x0f, byte 1 is 0x20, and byte 15
        // is 270, which wraps to 0x0e.
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(i * 0x11 + 0x0f);
        return std::nullopt;
    }

private:
    const char* error_;
};

}  // namespace

TEST(NewConnectionID, HexOfSixteenBytes) {
    FixedRandom random;
    Result<std::string> id = newConnectionIDFrom(random);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, "0f2031425364758697a8b9cadbecfd0e");

    Result<std::string> real = newConnectionID();
    ASSERT_TRUE(real);
    EXPECT_TRUE(matchesConnectionID(*real)) << *real;
}

TEST(NewConnectionID, SourceFailure) {
    FixedRandom broken("entropy gone");
    Result<std::string> id = newConnectionIDFrom(broken);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "generate connection id: entropy gone");
}
