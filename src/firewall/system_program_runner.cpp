// Starts real processes. This is the only place in the service that creates one.
//
// Each program gets the null device as standard input, one pipe for both standard output and
// standard error (so the output keeps the order of the writes), no other descriptor (Asio's
// sockets are not close-on-exec), the default signal mask and dispositions, and a process group
// of its own, so that a time-out or a departed client kills the program and whatever it started.
// The program is always reaped before `run` completes: no zombie and no descriptor outlives it.
//
// Starting a process (the PATH search, posix_spawn, which waits until the child has executed its
// program, and pidfd_open) happens on a thread of the runner's own, never on the I/O thread: a
// burst of listings would otherwise hold up every other answer while the processes start.
#include "firewall/program_runner.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/go_quote.h"
#include "util/result.h"

extern char** environ;

namespace firewall {

namespace asio = boost::asio;

namespace {

// Error texts in lower case, as they read inside a longer message.
std::string errnoText(int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
    return text;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a file, else the first executable file of that
// name in an absolute directory of PATH. Relative PATH entries are never searched, so a
// program is never picked up from the service's working directory by accident.
Result<std::string> lookPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* env = std::getenv("PATH");
    std::string_view path = env ? env : "";
    while (!name.empty()) {
        std::size_t colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return Error{"exec: " + quoteGo(name) + ": executable file not found in $PATH"};
}

// glibc keeps its two internal signals (32 and 33) out of sigfillset and refuses them in
// sigaddset, and its posix_spawn then leaves them ignored in the child. Naming them in the
// set of signals to reset gives the program the default disposition for those as well.
void addInternalSignals(sigset_t& set) {
    constexpr unsigned bits = 8 * sizeof(set.__val[0]);
    for (int sig : {32, 33}) set.__val[(sig - 1) / bits] |= 1UL << ((sig - 1) % bits);
}

struct Spawned {
    pid_t pid = -1;
    int output = -1;  // read end of the output pipe
};

Result<Spawned> spawnProcess(const std::string& path, const std::string& program,
                             const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"pipe: " + errnoText(errno)};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    addInternalSignals(all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int err = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (err != 0) {
        // glibc reports a failed exec here and has already reaped the short-lived child.
        ::close(fds[0]);
        return Error{"fork/exec " + path + ": " + errnoText(err)};
    }
    return Spawned{pid, fds[0]};
}

// Ends a program that nobody will wait for any more: kills its group and reaps it.
void killAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A started program and its two descriptors, owned: if nobody takes it over (the request that
// asked for it was torn down while it started), it is killed and reaped and its descriptors are
// closed.
class StartedProgram {
public:
    StartedProgram() = default;
    StartedProgram(pid_t pid, int output, int pidfd) : pid_(pid), output_(output), pidfd_(pidfd) {}
    StartedProgram(StartedProgram&& other) noexcept { *this = std::move(other); }
    StartedProgram& operator=(StartedProgram&& other) noexcept {
        if (this != &other) {
            reset();
            pid_ = std::exchange(other.pid_, -1);
            output_ = std::exchange(other.output_, -1);
            pidfd_ = std::exchange(other.pidfd_, -1);
        }
        return *this;
    }
    ~StartedProgram() { reset(); }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Hands the process and its descriptors over to the caller.
    int releaseOutput() { return std::exchange(output_, -1); }
    int releasePidfd() { return std::exchange(pidfd_, -1); }
    void releaseProcess() { pid_ = -1; }

private:
    void reset() {
        if (pid_ > 0) killAndReap(pid_);
        if (output_ >= 0) ::close(output_);
        if (pidfd_ >= 0) ::close(pidfd_);
        pid_ = output_ = pidfd_ = -1;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int pidfd_ = -1;
};

struct StartOutcome {
    StartedProgram program;
    std::string error;  // why no program runs, when `program` was not started
};

StartOutcome startProgram(const std::string& program, const std::vector<std::string>& args) {
    StartOutcome outcome;
    Result<std::string> path = lookPath(program);
    if (!path) {
        outcome.error = path.error().message;
        return outcome;
    }
    Result<Spawned> spawned = spawnProcess(*path, program, args);
    if (!spawned) {
        outcome.error = spawned.error().message;
        return outcome;
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, spawned->pid, 0));
    int err = errno;
    outcome.program = StartedProgram(spawned->pid, spawned->output, pidfd);
    if (pidfd < 0) {
        outcome.program = StartedProgram();  // kills and reaps it
        outcome.error = "pidfd_open: " + errnoText(err);
    }
    return outcome;
}

// co_spawn needs a coroutine; this one only moves the work onto the starter thread.
asio::awaitable<StartOutcome> startOnStarter(std::string program, std::vector<std::string> args) {
    co_return startProgram(program, args);
}

// One running program. Kills and reaps on destruction if `run` never got to do it (for example
// when the executor is torn down mid-run), so a child can never be left behind.
class Child {
public:
    // Takes the started program over: from here on, this object kills and reaps it.
    Child(asio::any_io_executor ex, StartedProgram& started)
        : pid_(started.pid()), output(ex, started.releaseOutput()), exited(ex, started.releasePidfd()), timer(ex) {
        started.releaseProcess();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped_) killAndReap(pid_);
    }

    // Ends the run early. The group is signalled only while its leader is unreaped: until then
    // the group id cannot have been given to anyone else.
    void stop(Ending why) {
        if (stopped_) return;
        stopped_ = why;
        if (!reaped_) ::kill(-pid_, SIGKILL);
        boost::system::error_code ignored;
        output.cancel(ignored);
    }

    // Collects the exit status of the (already exited or killed) program.
    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

    std::optional<Ending> stopped() const { return stopped_; }

    void closeDescriptors() {
        boost::system::error_code ignored;
        output.close(ignored);
        exited.close(ignored);
    }

private:
    pid_t pid_;
    bool reaped_ = false;
    std::optional<Ending> stopped_;

public:
    asio::posix::stream_descriptor output;
    asio::posix::stream_descriptor exited;  // the pidfd: readable once the program has ended
    asio::steady_timer timer;
};

class SystemProgramRunner final : public ProgramRunner {
public:
    SystemProgramRunner() : starter_(1) {}
    ~SystemProgramRunner() override { starter_.join(); }

    asio::awaitable<ProgramResult> run(std::string program, std::vector<std::string> args,
                                       std::chrono::nanoseconds limit,
                                       std::shared_ptr<http::ClientGone> clientGone) override;

private:
    asio::thread_pool starter_;
};

asio::awaitable<ProgramResult> SystemProgramRunner::run(std::string program, std::vector<std::string> args,
                                                        std::chrono::nanoseconds limit,
                                                        std::shared_ptr<http::ClientGone> clientGone) {
    ProgramResult result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (clientGone && clientGone->fired()) {
        result.ending = Ending::Canceled;
        co_return result;
    }
    auto starting = asio::co_spawn(starter_.get_executor(), startOnStarter(std::move(program), std::move(args)),
                                   asio::use_awaitable);
    StartOutcome started = co_await std::move(starting);
    if (!started.program.started()) {
        result.ending = Ending::StartFailed;
        result.startError = std::move(started.error);
        co_return result;
    }

    auto ex = co_await asio::this_coro::executor;
    auto child = std::make_shared<Child>(ex, started.program);
    child->timer.expires_at(deadline);
    child->timer.async_wait([child](boost::system::error_code ec) {
        if (!ec) child->stop(Ending::DeadlineExceeded);
    });
    std::size_t subscription = 0;
    if (clientGone) {
        std::weak_ptr<Child> weak = child;
        subscription = clientGone->subscribe([weak] {
            if (auto c = weak.lock()) c->stop(Ending::Canceled);
        });
    }

    // Read until every writer has closed the pipe (or the run is stopped), then wait for the
    // exit. Reaping last keeps the group id reserved for as long as `stop` may signal it.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        auto read = child->output.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        auto [ec, n] = co_await std::move(read);
        result.output.append(buffer.data(), n);
        if (ec) break;
    }
    auto wait = child->exited.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
    co_await std::move(wait);
    int status = child->reap();

    if (clientGone) clientGone->unsubscribe(subscription);
    child->timer.cancel();
    child->closeDescriptors();

    if (auto why = child->stopped()) {
        result.ending = *why;
    } else if (clientGone && clientGone->fired()) {
        result.ending = Ending::Canceled;
    } else if (std::chrono::steady_clock::now() >= deadline) {
        result.ending = Ending::DeadlineExceeded;
    } else if (WIFSIGNALED(status)) {
        result.ending = Ending::Signaled;
        result.status = WTERMSIG(status);
    } else {
        result.ending = Ending::Exited;
        result.status = WEXITSTATUS(status);
    }
    co_return result;
}

}  // namespace

std::shared_ptr<ProgramRunner> makeSystemProgramRunner() { return std::make_shared<SystemProgramRunner>(); }

}  // namespace firewall
