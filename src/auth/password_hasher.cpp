#include "auth/password_hasher.h"

namespace auth {
std::shared_ptr<PasswordHasher> makeBcryptHasher(RandomSource&) { return nullptr; }
}  // namespace auth
