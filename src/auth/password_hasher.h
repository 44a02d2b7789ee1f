#pragma once
// Hashing and checking the administrator's password. An interface so that tests can put a fast
// or failing hasher in the application state; the service uses makeBcryptHasher.
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "util/random_source.h"
#include "util/result.h"

namespace auth {

class PasswordHasher {
public:
    virtual ~PasswordHasher() = default;
    // The hash text to store for `password`, or why none could be made.
    virtual boost::asio::awaitable<Result<std::string>> hash(std::string password) = 0;
    // Whether `password` matches the stored hash text; an unusable text never matches.
    virtual boost::asio::awaitable<bool> verify(std::string password, std::string storedHash) = 0;
};

// bcrypt at cost 12 ("$2a$12$..."), salts drawn from `random` on the caller's thread. The work
// runs on one worker thread of its own, so the awaiting coroutine's thread stays free and no
// lock is held meanwhile; the coroutine resumes on its own executor. `random` must outlive it.
std::shared_ptr<PasswordHasher> makeBcryptHasher(RandomSource& random);

}  // namespace auth
