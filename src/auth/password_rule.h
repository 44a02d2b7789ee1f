#pragma once
// The rule a new administrator password must pass.
#include <string_view>

#include "util/result.h"

namespace auth {
// At least 12 code points and at most 72 bytes (bcrypt reads no further).
Status validatePassword(std::string_view password);
}  // namespace auth
