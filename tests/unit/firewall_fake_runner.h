#pragma once
// A ProgramRunner that starts nothing: it records each call and answers from a script, so
// tests choose the output, the exit status, a start failure, or a command that never ends.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firewall/program_runner.h"

class FakeProgramRunner final : public firewall::ProgramRunner {
public:
    struct Call {
        std::string program;
        std::vector<std::string> args;
        std::chrono::nanoseconds limit{};
    };

    std::vector<Call> calls;
    // Answers in order; once they run out, every call succeeds with no output.
    std::deque<firewall::ProgramResult> replies;
    // When set, a call waits until its client goes away or its limit passes, like a hung host.
    bool hang = false;
    // Called at the start of every call (while the command would be running).
    std::function<void()> onRun;

    static firewall::ProgramResult exited(int status, std::string output = {}) {
        firewall::ProgramResult r;
        r.ending = firewall::Ending::Exited;
        r.status = status;
        r.output = std::move(output);
        return r;
    }

    void reply(int status, std::string output = {}) { replies.push_back(exited(status, std::move(output))); }

    boost::asio::awaitable<firewall::ProgramResult> run(std::string program, std::vector<std::string> args,
                                                        std::chrono::nanoseconds limit,
                                                        std::shared_ptr<http::ClientGone> clientGone) override {
        calls.push_back(Call{program, args, limit});
        if (onRun) onRun();
        if (hang) {
            auto waiting = waitForEnd(limit, clientGone);
            co_return co_await std::move(waiting);
        }
        if (replies.empty()) co_return exited(0);
        firewall::ProgramResult r = std::move(replies.front());
        replies.pop_front();
        co_return r;
    }

private:
    static boost::asio::awaitable<firewall::ProgramResult> waitForEnd(std::chrono::nanoseconds limit,
                                                                      std::shared_ptr<http::ClientGone> gone) {
        auto ex = co_await boost::asio::this_coro::executor;
        auto timer = std::make_shared<boost::asio::steady_timer>(ex);
        timer->expires_after(limit);
        auto canceled = std::make_shared<bool>(false);
        std::size_t id = 0;
        if (gone)
            id = gone->subscribe([timer, canceled] {
                *canceled = true;
                timer->cancel();
            });
        auto wait = timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_await std::move(wait);
        if (gone) gone->unsubscribe(id);
        firewall::ProgramResult r;
        r.ending = *canceled ? firewall::Ending::Canceled : firewall::Ending::DeadlineExceeded;
        co_return r;
    }
};
