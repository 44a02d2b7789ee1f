/*
 * Turns a request to run iptables into an operating-system command and interprets how it ended.
 * commandFor builds the local form (iptables, or sudo -n -- iptables). For a saved connection it
 * builds an ssh command whose last argument is one quoted remote command line. Firewall::run hands
 * that command to the program runner with the snapshot's limit and the client context.
 * outcomeError turns the result into a message.
 */
#include "firewall/firewall.h"

#include <cstring>

#include "util/utf8.h"

namespace firewall {

std::optional<Connection> Firewall::connection(std::string_view id) const {
    for (const Connection& c : config.Connections)
        if (c.ID == id) return c;
    return std::nullopt;
}

// Each single quote closes the quoted word, adds an escaped quote and reopens the word, since
// nothing inside single quotes is special to the shell.
std::string shellQuote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

Result<Command> commandFor(const Firewall& fw, std::string_view connectionID, const std::vector<std::string>& args) {
    const Config& cfg = fw.config;
    Command cmd;
    // Only the exact text "local" selects this machine. Any other id, even one that differs only
    // in case, is looked up among the saved connections.
    if (connectionID == kLocalTarget) {
        if (cfg.LocalSudo) {
            cmd.program = cfg.SudoBinary;
            // "--" keeps sudo from reading the iptables path or its arguments as sudo options.
            cmd.args = {"-n", "--", cfg.IPTablesBinary};
            cmd.args.insert(cmd.args.end(), args.begin(), args.end());
        } else {
            cmd.program = cfg.IPTablesBinary;
            cmd.args = args;
        }
        return cmd;
    }
    std::optional<Connection> conn = fw.connection(connectionID);
    if (!conn) return Error{"saved connection not found"};

    // The remote account's shell reads this one string, so every word is quoted and reaches
    // the remote sudo unchanged. The local sudo_binary has no meaning there.
    std::string remote = shellQuote("sudo") + ' ' + shellQuote("-n") + ' ' + shellQuote(cfg.IPTablesBinary);
    for (const std::string& a : args) {
        remote += ' ';
        remote += shellQuote(a);
    }
    cmd.program = cfg.SSHBinary;
    // BatchMode stops ssh from prompting, StrictHostKeyChecking refuses unknown host keys, and
    // "--" ends ssh's options before user@host.
    cmd.args = {"-T",
                "-oBatchMode=yes",
                "-oStrictHostKeyChecking=yes",
                "-oConnectTimeout=10",
                "-p",
                std::to_string(conn->Port),
                "--",
                conn->User + "@" + conn->Host,
                std::move(remote)};
    return cmd;
}

namespace {

std::string signalText(int sig) {
    const char* d = sigdescr_np(sig);
    std::string text = d ? d : "signal " + std::to_string(sig);
    // Adding 32 lowers an ASCII capital, in the same style as osDescription.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
    return text;
}

}  // namespace

Status outcomeError(const ProgramResult& result) {
    std::string processError;
    switch (result.ending) {
        case Ending::DeadlineExceeded:
            return Error{"firewall command timed out: context deadline exceeded"};
        case Ending::Canceled:
            return Error{"firewall command timed out: context canceled"};
        case Ending::Exited:
            if (result.status == 0) return std::nullopt;
            processError = "exit status " + std::to_string(result.status);
            break;
        case Ending::Signaled:
            processError = "signal: " + signalText(result.status);
            break;
        case Ending::StartFailed:
            processError = result.startError;
            break;
    }
    // Trimmed output is preferred over the process status. For example, exit status 1 with output
    // "iptables: No chain" reports that output, while empty output reports "exit status 1".
    std::string_view message = utf8::trimSpace(result.output);
    if (message.empty()) message = processError;
    return Error{"firewall command failed: " + std::string(message)};
}

boost::asio::awaitable<CommandOutput> Firewall::run(Context ctx, std::string connectionID,
                                                    std::vector<std::string> args) const {
    CommandOutput out;
    Result<Command> cmd = commandFor(*this, connectionID, args);
    if (!cmd) {
        out.error = cmd.error();
        // A failed lookup returns here, and no program is started.
        co_return out;
    }
    auto running = programs->run(std::move(cmd->program), std::move(cmd->args), limit, std::move(ctx));
    ProgramResult result = co_await std::move(running);
    out.error = outcomeError(result);
    out.output = std::move(result.output);
    co_return out;
}

}  // namespace firewall
