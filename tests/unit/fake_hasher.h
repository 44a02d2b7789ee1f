#pragma once
// A fast password hasher for handler tests. Like the real one it suspends the caller once, so
// concurrent requests interleave at the same point; it can be told to fail.
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "auth/password_hasher.h"

class FakeHasher final : public auth::PasswordHasher {
public:
    static std::string hashOf(const std::string& password) { return "fake-hash:" + password; }

    boost::asio::awaitable<Result<std::string>> hash(std::string password) override {
        co_await yield();
        ++hashCalls;
        if (failHashing) co_return Error{"hashing failed"};
        co_return hashOf(password);
    }

    boost::asio::awaitable<bool> verify(std::string password, std::string storedHash) override {
        co_await yield();
        ++verifyCalls;
        co_return storedHash == hashOf(password);
    }

    int hashCalls = 0;
    int verifyCalls = 0;
    bool failHashing = false;

private:
    static boost::asio::awaitable<void> yield() {
        auto executor = co_await boost::asio::this_coro::executor;
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
    }
};
