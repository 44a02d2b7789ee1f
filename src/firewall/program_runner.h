#pragma once
// The seam through which the service starts outside programs. The system runner is the only
// code that creates processes; tests put a fake in its place to script output, failures and
// slow commands.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http/message.h"

namespace firewall {

// How a program run ended.
enum class Ending {
    Exited,            // the program ended by itself; `status` holds its exit status
    Signaled,          // a signal that the runner did not send ended it; `status` holds the signal
    StartFailed,       // no program ran; `startError` says why
    DeadlineExceeded,  // the time limit passed first; the program was killed
    Canceled,          // the client went away first; the program was killed
};

struct ProgramResult {
    Ending ending = Ending::Exited;
    int status = 0;
    std::string startError;
    // Standard output and standard error together, in the order they were written.
    std::string output;
};

class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;

    // Runs `program` (searched for in PATH when it holds no "/") with `args` as its arguments,
    // with the null device as standard input. The program is killed when `limit` passes or
    // when `clientGone` fires (it may be null) and is always waited for before this completes.
    // Must be awaited on the single-threaded executor that owns `clientGone`.
    virtual boost::asio::awaitable<ProgramResult> run(std::string program, std::vector<std::string> args,
                                                      std::chrono::nanoseconds limit,
                                                      std::shared_ptr<http::ClientGone> clientGone) = 0;
};

// The runner that starts real processes (posix_spawn, own process group, no inherited
// descriptors, SIGKILL of the group on time-out or cancellation).
std::shared_ptr<ProgramRunner> makeSystemProgramRunner();

}  // namespace firewall
