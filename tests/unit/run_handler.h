#pragma once
// Runs coroutines to completion in a test: a fresh io_context, run until nothing is left.
// Exceptions thrown inside the coroutine are rethrown here.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "http/message.h"

namespace testing_support {

// Runs `task` on `io` (which the test may use to schedule other work, such as a client that
// goes away) and returns its result.
template <class T>
T runOn(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    std::exception_ptr failure;
    std::optional<T> value;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
        failure = e;
        if (!e) value.emplace(std::move(v));
    });
    io.run();
    io.restart();
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
}

inline void runOn(boost::asio::io_context& io, boost::asio::awaitable<void> task) {
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
    io.run();
    io.restart();
    if (failure) std::rethrow_exception(failure);
}

template <class T>
T run(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    return runOn(io, std::move(task));
}

inline void run(boost::asio::awaitable<void> task) {
    boost::asio::io_context io;
    runOn(io, std::move(task));
}

using AppHandler = http::Task (*)(App&, http::Request&, http::Response&);

// Calls a handler with a plain request and returns its answer.
inline http::Response runHandler(AppHandler handler, App& a, http::Request& r) {
    http::Response w;
    run(handler(a, r, w));
    return w;
}

}  // namespace testing_support
