#pragma once
// Running iptables on a target: this machine ("local", directly or through sudo) or a saved
// connection reached with ssh, which runs sudo and iptables there. Every command works from a
// `Firewall` snapshot, a private copy of the configuration, so no lock is held while it runs.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "firewall/program_runner.h"
#include "http/message.h"
#include "util/result.h"

namespace firewall {

// The request's cancellation signal: fires when the client goes away. May be null.
using Context = std::shared_ptr<http::ClientGone>;

inline constexpr std::string_view kLocalTarget = "local";
inline constexpr std::chrono::nanoseconds kCommandLimit = std::chrono::seconds(30);

// A program and its arguments, exactly as they are handed to the operating system.
struct Command {
    std::string program;
    std::vector<std::string> args;
};

// What a command gave: its combined output and, on failure, one of the runner's messages.
// The output is kept beside an error, but callers ignore it then.
struct CommandOutput {
    std::string output;
    Status error;
};

// A copy of the configuration taken for one request, with the program runner it uses.
// Nothing writes to it after it is made.
struct Firewall {
    Config config;
    std::shared_ptr<ProgramRunner> programs;
    std::chrono::nanoseconds limit = kCommandLimit;

    // The first saved connection whose id equals `id` byte for byte.
    std::optional<Connection> connection(std::string_view id) const;

    // Runs iptables with `args` on the target `connectionID`.
    boost::asio::awaitable<CommandOutput> run(Context ctx, std::string connectionID,
                                              std::vector<std::string> args) const;
};

// A single-quoted word for a POSIX shell: 'it'\''s'; the empty string gives ''.
std::string shellQuote(std::string_view value);

// The command line that runs iptables with `args` on `connectionID`, or
// "saved connection not found".
Result<Command> commandFor(const Firewall& fw, std::string_view connectionID,
                           const std::vector<std::string>& args);

// Turns how a program ended into the runner's error (empty when it succeeded).
Status outcomeError(const ProgramResult& result);

}  // namespace firewall
