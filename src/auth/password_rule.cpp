/*
 * Checks a new administrator password: at least 12 characters counted as code points, and at most
 * kBcryptMaxPassword bytes.
 */
#include "auth/password_rule.h"

#include "auth/bcrypt.h"
#include "util/utf8.h"

namespace auth {

Status validatePassword(std::string_view password) {
    // Length is measured in code points, so 12 two-byte characters (24 bytes) pass, and an empty
    // password fails here first.
    if (utf8::countCodePoints(password) < 12) return Error{"password must be at least 12 characters"};
    // The upper bound counts bytes, so 40 two-byte characters (80 bytes) fail even though they
    // pass the first test.
    if (password.size() > kBcryptMaxPassword) return Error{"password must be no more than 72 bytes"};
    return std::nullopt;
}

}  // namespace auth
