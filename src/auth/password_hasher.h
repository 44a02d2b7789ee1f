#pragma once
// Placeholder until the bcrypt worker lands.
#include <memory>

#include "util/random_source.h"

namespace auth {
class PasswordHasher {
public:
    virtual ~PasswordHasher() = default;
};
std::shared_ptr<PasswordHasher> makeBcryptHasher(RandomSource& random);
}  // namespace auth
