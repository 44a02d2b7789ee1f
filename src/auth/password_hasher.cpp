/*
 * Runs bcrypt hashing and checking on one dedicated worker thread, so callers await a result
 * rather than block. Each call wraps the blocking bcrypt function in a coroutine, spawns it on the
 * worker's executor and awaits its completion. The salt comes from the RandomSource passed in, and
 * the worker wipes its copy of the password after use. With a single thread, concurrent calls
 * queue and run one at a time.
 */
#include "auth/password_hasher.h"

#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "auth/bcrypt.h"

namespace auth {

namespace {

using Salt = std::array<unsigned char, kBcryptSaltBytes>;

// The worker hands back a default-constructible value (co_spawn needs one); empty on failure.
boost::asio::awaitable<std::string> hashOnWorker(std::string password, Salt salt) {
    Result<std::string> hashed = bcryptHash(password, salt);
    sodium_memzero(password.data(), password.size());
    co_return hashed ? std::move(hashed).value() : std::string();
}

boost::asio::awaitable<bool> verifyOnWorker(std::string password, std::string storedHash) {
    bool ok = bcryptVerify(password, storedHash);
    sodium_memzero(password.data(), password.size());
    co_return ok;
}

class BcryptHasher final : public PasswordHasher {
public:
    // The RandomSource is held by reference, so it must outlive the hasher; the pool is given
    // exactly one thread.
    explicit BcryptHasher(RandomSource& random) : random_(random), worker_(1) {}
    // join waits for queued work to finish before the pool is destroyed.
    ~BcryptHasher() override { worker_.join(); }

    boost::asio::awaitable<Result<std::string>> hash(std::string password) override {
        Salt salt{};
        // A failing random source ends the call with its error before any work is queued.
        if (Status s = random_.fill(salt.data(), salt.size())) co_return *s;
        auto work = hashOnWorker(std::move(password), salt);
        auto done = boost::asio::co_spawn(worker_.get_executor(), std::move(work), boost::asio::use_awaitable);
        std::string hashed = co_await std::move(done);
        // An empty string from the worker is the only failure signal here, since bcryptHash's
        // error text is dropped on the worker.
        if (hashed.empty()) co_return Error{"bcrypt failed"};
        co_return hashed;
    }

    boost::asio::awaitable<bool> verify(std::string password, std::string storedHash) override {
        auto work = verifyOnWorker(std::move(password), std::move(storedHash));
        auto done = boost::asio::co_spawn(worker_.get_executor(), std::move(work), boost::asio::use_awaitable);
        bool ok = co_await std::move(done);
        co_return ok;
    }

private:
    RandomSource& random_;
    boost::asio::thread_pool worker_;
};

}  // namespace

// Returns the bcrypt hasher behind the PasswordHasher interface, sharing the given RandomSource by
// reference.
std::shared_ptr<PasswordHasher> makeBcryptHasher(RandomSource& random) { return std::make_shared<BcryptHasher>(random); }

}  // namespace auth
