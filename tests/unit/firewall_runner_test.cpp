// The command runner: command lines per target, the quoting of the remote command, the error
// messages, and the real process runner's promises (combined output, no inherited descriptors,
// clean signals, own process group, kill on time-out or departed client, always reaped).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "firewall/firewall.h"
#include "firewall_fake_runner.h"
#include "run_handler.h"

using firewall::Ending;
using firewall::ProgramResult;
using Args = std::vector<std::string>;

namespace {

// Two saved connections with different ports and users, so tests can tell which one was picked:
// "aa11" on 2222 as ops, and "bb22" on 22 as root.
Config configWith(bool localSudo) {
    Config c;
    c.IPTablesBinary = "iptables";
    c.SudoBinary = "sudo";
    c.SSHBinary = "ssh";
    c.LocalSudo = localSudo;
    c.Connections = {Connection{"aa11", "web", "10.0.0.5", 2222, "ops"},
                     Connection{"bb22", "db", "db.example.net", 22, "root"}};
    return c;
}

// programs is left null for tests that only build commands and never run them.
firewall::Firewall snapshot(bool localSudo, std::shared_ptr<firewall::ProgramRunner> programs = nullptr) {
    firewall::Firewall fw;
    fw.config = configWith(localSudo);
    fw.programs = std::move(programs);
    return fw;
}

const Args kList{"-w", "-t", "filter", "-S"};

}  // namespace

TEST(FirewallCommand, LocalTargetRunsIptablesDirectlyOrBehindSudo) {
    // With LocalSudo off, the program is the configured iptables and the arguments pass through
    // unchanged.
    auto direct = firewall::commandFor(snapshot(false), "local", kList);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->program, "iptables");
    EXPECT_EQ(direct->args, kList);

    auto sudo = firewall::commandFor(snapshot(true), "local", kList);
    ASSERT_TRUE(sudo);
    EXPECT_EQ(sudo->program, "sudo");
    EXPECT_EQ(sudo->args, (Args{"-n", "--", "iptables", "-w", "-t", "filter", "-S"}));
}

// Nine arguments: five ssh options, the port, "--", user@host, and one quoted remote command. The
// remote side uses a plain 'sudo' '-n' whatever LocalSudo and SudoBinary say, but it does use
// IPTablesBinary.
TEST(FirewallCommand, RemoteTargetRunsSshWithNineArguments) {
    // local_sudo and sudo_binary play no part on a remote host.
    firewall::Firewall fw = snapshot(true);
    fw.config.SudoBinary = "/opt/bin/sudo";
    fw.config.IPTablesBinary = "/usr/sbin/iptables";
    auto cmd = firewall::commandFor(fw, "aa11", kList);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->program, "ssh");
    EXPECT_EQ(cmd->args, (Args{"-T", "-oBatchMode=yes", "-oStrictHostKeyChecking=yes", "-oConnectTimeout=10", "-p",
                               "2222", "--", "ops@10.0.0.5",
                               "'sudo' '-n' '/usr/sbin/iptables' '-w' '-t' 'filter' '-S'"}));

    // Indices 5, 7 and 8 are the port, user@host and quoted command in the nine-argument layout.
    auto port22 = firewall::commandFor(fw, "bb22", Args{"-w"});
    ASSERT_TRUE(port22);
    EXPECT_EQ(port22->args[5], "22");
    EXPECT_EQ(port22->args[7], "root@db.example.net");
    EXPECT_EQ(port22->args[8], "'sudo' '-n' '/usr/sbin/iptables' '-w'");
}

TEST(FirewallCommand, UnknownTargetsAreNotSavedConnections) {
    // Targets match exactly: different case, a trailing blank, a prefix of an id and an empty id
    // all fail. Only the lowercase "local" means this machine.
    for (const char* id : {"Local", "LOCAL", "local ", "", "aa1", "AA11"}) {
        auto cmd = firewall::commandFor(snapshot(false), id, kList);
        ASSERT_FALSE(cmd) << id;
        EXPECT_EQ(cmd.error().message, "saved connection not found") << id;
    }
}

// Each word becomes one single-quoted string. An embedded quote closes the string, adds \' and
// reopens it, so a'b becomes 'a'\''b'. Inside the quotes, $(…), backticks, backslashes and
// newlines stay literal.
TEST(FirewallCommand, ShellQuoteKeepsEveryWordWhole) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"a'b", "'a'\\''b'"},
        {"''", "''\\'''\\'''"},
        {"x y;z", "'x y;z'"},
        {"$(reboot) `id` \"q\" \\n", "'$(reboot) `id` \"q\" \\n'"},
        {"line\nbreak", "'line\nbreak'"},
    };
    for (const Case& c : cases) EXPECT_EQ(firewall::shellQuote(c.in), c.out) << c.in;
}

// Exit 0 is no error even with output. A nonzero exit reports the trimmed output, or "exit status
// N" when trimming leaves nothing. Deadline and cancel ignore output, a signal is named, and a
// start failure passes its error text on.
TEST(FirewallCommand, OutcomeMessages) {
    auto withOutput = [](ProgramResult r, std::string output) {
        r.output = std::move(output);
        return r;
    };
    ProgramResult deadline, canceled, signaled, notFound;
    deadline.ending = Ending::DeadlineExceeded;
    canceled.ending = Ending::Canceled;
    signaled.ending = Ending::Signaled;
    signaled.status = SIGKILL;
    notFound.ending = Ending::StartFailed;
    notFound.startError = "exec: \"iptables\": executable file not found in $PATH";
    struct Case {
        ProgramResult result;
        std::optional<std::string> error;
    } cases[] = {
        {FakeProgramRunner::exited(0, "warning on stderr\n"), std::nullopt},
        {FakeProgramRunner::exited(1, "  something went wrong\n"), "firewall command failed: something went wrong"},
        {FakeProgramRunner::exited(1, ""), "firewall command failed: exit status 1"},
        {FakeProgramRunner::exited(4, " \t\r\n"), "firewall command failed: exit status 4"},
        {FakeProgramRunner::exited(255, "Host key verification failed.\r\n"),
         "firewall command failed: Host key verification failed."},
        {withOutput(deadline, "partial"), "firewall command timed out: context deadline exceeded"},
        {canceled, "firewall command timed out: context canceled"},
        {signaled, "firewall command failed: signal: killed"},
        {notFound, "firewall command failed: exec: \"iptables\": executable file not found in $PATH"},
    };
    for (const Case& c : cases) {
        Status got = firewall::outcomeError(c.result);
        if (!c.error) {
            EXPECT_FALSE(got) << got->message;
        } else {
            ASSERT_TRUE(got) << *c.error;
            EXPECT_EQ(got->message, *c.error);
        }
    }
}

TEST(FirewallRun, UnknownConnectionStartsNothing) {
    auto fake = std::make_shared<FakeProgramRunner>();
    firewall::Firewall fw = snapshot(false, fake);
    // The target lookup fails before the runner is called, so no call is recorded.
    firewall::CommandOutput out = testing_support::run(fw.run(nullptr, "Local", kList));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message, "saved connection not found");
    EXPECT_TRUE(fake->calls.empty());
}

// With LocalSudo on, sudo is the program. Every call is given a 30-second limit.
TEST(FirewallRun, PassesTheCommandAndThirtySecondLimit) {
    auto fake = std::make_shared<FakeProgramRunner>();
    fake->reply(0, "-P INPUT ACCEPT\n");
    firewall::Firewall fw = snapshot(true, fake);
    firewall::CommandOutput out = testing_support::run(fw.run(nullptr, "local", kList));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.output, "-P INPUT ACCEPT\n");
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].program, "sudo");
    EXPECT_EQ(fake->calls[0].limit, std::chrono::seconds(30));
}

// ---- The real process runner -------------------------------------------------------------

namespace {

// The count includes "." and "..", and the descriptor opendir itself holds. These are the same on
// each call, so comparing before and after still shows leaks.
std::size_t openDescriptors() {
    std::size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// waitpid on any child with WNOHANG fails with ECHILD only when this process has no children left,
// running or unreaped.
bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// The state field follows the command name in parentheses. rfind finds the last ')' even if the
// name contains one, and +2 skips the blank. A missing file or a zombie ('Z') counts as not
// running.
bool processRunningNow(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A killed process takes a moment to end: allow it up to two seconds.
bool processRunning(pid_t pid) {
    // 200 polls, 10 ms apart, make up the two seconds.
    for (int i = 0; i < 200 && processRunningNow(pid); ++i) ::usleep(10'000);
    return processRunningNow(pid);
}

// After each test, every child must have been reaped and the descriptor count must be back where
// it started.
class SystemRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // The io_context opens its reactor's descriptors on first use: count after that.
        boost::asio::steady_timer warmUp(io_);
        fdsBefore_ = openDescriptors();
    }
    void TearDown() override {
        EXPECT_TRUE(noChildLeft()) << "a child process was left unreaped";
        EXPECT_EQ(openDescriptors(), fdsBefore_) << "a descriptor leaked";
    }

    // Runs the real runner to completion on io_, with a 10-second default limit and no client
    // signal.
    ProgramResult run(std::string program, Args args, std::chrono::nanoseconds limit = std::chrono::seconds(10),
                      std::shared_ptr<http::ClientGone> gone = nullptr) {
        return testing_support::runOn(io_, runner_->run(std::move(program), std::move(args), limit, std::move(gone)));
    }

    boost::asio::io_context io_;
    std::shared_ptr<firewall::ProgramRunner> runner_ = firewall::makeSystemProgramRunner();

private:
    std::size_t fdsBefore_ = 0;
};

}  // namespace

TEST_F(SystemRunner, CombinesOutputInWriteOrderAndReportsStatus) {
    // stdout and stderr share one destination, so "two" lands between "one" and "three" as
    // written.
    ProgramResult r = run("/bin/sh", {"-c", "echo one; echo two >&2; echo three; exit 3"});
    EXPECT_EQ(r.ending, Ending::Exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "one\ntwo\nthree\n");
}

TEST_F(SystemRunner, ArgumentsReachTheProgramUnchanged) {
    // No shell stands between the service and the program: every argument arrives as given.
    ProgramResult r = run("printf", {"[%s]", "a'b", "", "x y;z", "$(id)"});
    EXPECT_EQ(r.ending, Ending::Exited);
    EXPECT_EQ(r.output, "[a'b][][x y;z][$(id)]");
}

TEST_F(SystemRunner, StandardInputIsTheNullDevice) {
    // The child resolves its own descriptor 0, showing it was opened on /dev/null.
    ProgramResult r = run("readlink", {"/proc/self/fd/0"});
    EXPECT_EQ(r.output, "/dev/null\n");
}

TEST_F(SystemRunner, InheritsNoOtherDescriptor) {
    int fds[2];
    // Both ends stay open during the run, so if the child inherited them they would appear in its
    // listing.
    ASSERT_EQ(::pipe(fds), 0);  // deliberately not close-on-exec, like Asio's sockets
    ProgramResult r = run("ls", {"/proc/self/fd"});
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(r.output, "0\n1\n2\n3\n");  // 3 is the directory ls itself opened
}

TEST_F(SystemRunner, StartsWithDefaultSignalsInItsOwnProcessGroup) {
    // The test blocks SIGUSR1 and ignores SIGUSR2 in itself. The child's masks read all zero, so
    // neither setting was passed on. Both are restored after the runs so later tests are
    // unaffected.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    auto previous = ::signal(SIGUSR2, SIG_IGN);
    ProgramResult status = run("grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
    ProgramResult stat = run("cat", {"/proc/self/stat"});
    ::signal(SIGUSR2, previous);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    EXPECT_EQ(status.output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    // After the name come state, ppid and pgrp. stol reads the pid from the start of the text. A
    // pgrp equal to the pid means the child leads its own process group.
    std::istringstream in(stat.output.substr(stat.output.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    in >> state >> ppid >> pgrp;
    long pid = std::stol(stat.output);
    EXPECT_EQ(pgrp, pid);
}

TEST_F(SystemRunner, StartFailures) {
    // A bare name is looked up in PATH. A name that is not found fails before any process starts,
    // with this message.
    ProgramResult missing = run("palisor-no-such-program", {});
    EXPECT_EQ(missing.ending, Ending::StartFailed);
    EXPECT_EQ(missing.startError, "exec: \"palisor-no-such-program\": executable file not found in $PATH");

    // mkstemp creates the file with mode 0600, so it exists but cannot be executed.
    char path[] = "/tmp/palisor-not-executable-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ProgramResult notExecutable = run(path, {});
    ::unlink(path);
    EXPECT_EQ(notExecutable.ending, Ending::StartFailed);
    EXPECT_EQ(notExecutable.startError, std::string("fork/exec ") + path + ": permission denied");
}

TEST_F(SystemRunner, SignalledProgram) {
    // The shell kills itself with SIGTERM, and status holds the signal number.
    ProgramResult r = run("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_EQ(r.ending, Ending::Signaled);
    EXPECT_EQ(r.status, SIGTERM);
}

TEST_F(SystemRunner, DeadlineKillsTheWholeGroup) {
    auto start = std::chrono::steady_clock::now();
    // The shell prints its background sleep's pid and then waits. At 300 ms the runner must kill
    // the whole group, including that sleep, long before its 30 seconds run out.
    ProgramResult r = run("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, std::chrono::milliseconds(300));
    EXPECT_EQ(r.ending, Ending::DeadlineExceeded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(r.output.empty());
    EXPECT_FALSE(processRunning(std::stoi(r.output))) << "the program's own child survived";
}

TEST_F(SystemRunner, OutputHeldOpenAfterExitIsBoundedByTheDeadline) {
    // The program ends at once but leaves a child holding the output pipe.
    ProgramResult r = run("/bin/sh", {"-c", "sleep 30 & echo $!"}, std::chrono::milliseconds(300));
    // The shell has already exited, but output is still held open, so the run ends at the
    // deadline. The child holding it must be killed too.
    EXPECT_EQ(r.ending, Ending::DeadlineExceeded);
    ASSERT_FALSE(r.output.empty());
    EXPECT_FALSE(processRunning(std::stoi(r.output)));
}

TEST_F(SystemRunner, DepartedClientCancelsTheProgram) {
    auto gone = std::make_shared<http::ClientGone>();
    // Firing at 200 ms ends a 30-second sleep with Canceled, well inside the five-second bound.
    boost::asio::steady_timer later(io_, std::chrono::milliseconds(200));
    later.async_wait([gone](boost::system::error_code) { gone->fire(); });
    auto start = std::chrono::steady_clock::now();
    ProgramResult r = run("sleep", {"30"}, std::chrono::seconds(30), gone);
    EXPECT_EQ(r.ending, Ending::Canceled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SystemRunner, ClientAlreadyGoneStartsNothing) {
    auto gone = std::make_shared<http::ClientGone>();
    // Fired before the call, so the runner returns Canceled with no output and never starts the
    // shell.
    gone->fire();
    ProgramResult r = run("/bin/sh", {"-c", "echo started"}, std::chrono::seconds(30), gone);
    EXPECT_EQ(r.ending, Ending::Canceled);
    EXPECT_EQ(r.output, "");
}

TEST_F(SystemRunner, RemoteCommandIsSplitBackIntoTheSameWordsByARealShell) {
    // A fake sudo script in a temporary directory prints each argument in brackets. Running the
    // quoted remote command through a real shell shows it splits back into -n, iptables and each
    // word unchanged.
    char dir[] = "/tmp/palisor-shell-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string sudo = std::string(dir) + "/sudo";
    {
        std::ofstream script(sudo);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n";
    }
    ::chmod(sudo.c_str(), 0755);

    // Words chosen to break naive quoting: quotes, empty and blank words, shell metacharacters,
    // substitutions, tab, newline, backslashes, a glob and "--".
    const Args words{"a'b", "", " ", "x y;z", "$(id) `id` $HOME", "tab\there", "new\nline", "back\\slash\\", "*", "--"};
    auto cmd = firewall::commandFor(snapshot(false), "aa11", words);
    ASSERT_TRUE(cmd);
    // env sets PATH only for the shell, so "sudo" resolves to the script. Index 8 is the quoted
    // remote command.
    ProgramResult r = run("/usr/bin/env", {"PATH=" + std::string(dir), "/bin/sh", "-c", cmd->args.at(8)});
    ::unlink(sudo.c_str());
    ::rmdir(dir);

    std::string expected = "[-n][iptables]";
    for (const std::string& w : words) expected += "[" + w + "]";
    EXPECT_EQ(r.ending, Ending::Exited);
    EXPECT_EQ(r.output, expected);
}
