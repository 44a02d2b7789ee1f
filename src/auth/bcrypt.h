#pragma once
// bcrypt through libxcrypt. Blocking and slow by design (cost 12 takes a few hundred
// milliseconds): callers run these on the hashing worker, never on the I/O thread or under a lock.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace auth {

inline constexpr int kBcryptCost = 12;
inline constexpr std::size_t kBcryptSaltBytes = 16;
// bcrypt reads no more of a password than this.
inline constexpr std::size_t kBcryptMaxPassword = 72;

// "$2a$12$" + 22 salt characters + 31 hash characters.
Result<std::string> bcryptHash(std::string_view password, const std::array<unsigned char, kBcryptSaltBytes>& salt,
                               int cost = kBcryptCost);

// Whether `password` matches `stored`, a bcrypt text of version 2, 2a, 2b or 2y with a two-digit
// cost from 04 to 31, computed at the cost written there. Anything else never matches, and
// neither does a password that bcrypt could not take whole (over 72 bytes, or holding a NUL
// byte), since bcrypt would ignore its tail and let any tail in.
bool bcryptVerify(std::string_view password, std::string_view stored);

}  // namespace auth
