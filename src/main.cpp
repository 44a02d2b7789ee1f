// Start-up: flags and environment, configuration, application state, setup token, serve.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <malloc.h>

#include "app/app_state.h"
#include "app/flags.h"
#include "app/routes.h"
#include "auth/auth_handlers.h"
#include "auth/password_hasher.h"
#include "firewall/program_runner.h"
#include "http/server.h"
#include "http/static_files.h"
#include "util/log.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
    logLine(message);
    std::exit(1);
}

// A listing of many rules allocates a few large buffers (the program's output, the parsed rules,
// the JSON answer) and frees them together. By default glibc maps each buffer over 128 KiB anew
// and unmaps it when freed, so every listing pays again for faulting in fresh pages: about 5 of
// the 8 ms that 10,000 rules cost after iptables has ended. Taking such buffers from the heap
// and keeping up to 64 MiB of freed heap lets the next listing reuse the same pages. The price:
// the memory of the largest listing so far stays with the process.
void keepLargeBuffersInTheHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    keepLargeBuffersInTheHeap();
    auto defaultPath = configPath();
    if (!defaultPath) fatal(defaultPath.error().message);

    std::string configDefault = envOr("PALISOR_CONFIG");
    if (configDefault.empty()) configDefault = defaultPath.value();
    std::vector<FlagSpec> flags = {
        {"addr", "string", "HTTP listen address", envOr("PALISOR_ADDR")},
        {"config", "string", "JSON configuration file", configDefault},
    };
    const std::string program = argc > 0 ? argv[0] : "palisor";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string usage = usageText(program, flags);
    FlagOutcome parsed = parseFlags(flags, args);
    if (parsed.kind == FlagOutcome::Kind::Help) {
        std::fputs(usage.c_str(), stderr);
        return 0;
    }
    if (parsed.kind == FlagOutcome::Kind::Failed) {
        std::fprintf(stderr, "%s\n%s", parsed.message.c_str(), usage.c_str());
        return 2;
    }
    const std::string addr = flags[0].value;
    const std::string path = flags[1].value;

    auto loaded = loadConfig(path);
    if (!loaded) fatal(loaded.error().message);
    Config cfg = std::move(loaded.value());
    if (!addr.empty()) cfg.ListenAddr = addr;
    if (Status invalid = validateConfig(cfg)) fatal(invalid->message);

    auto made = newApp(cfg, path);
    if (!made) fatal(made.error().message);
    App& app = *made.value();
    app.programs = firewall::makeSystemProgramRunner();
    app.hasher = auth::makeBcryptHasher(*app.random);

    auto token = prepareBootstrap(app);
    if (!token) fatal(token.error().message);
    if (!token.value().empty()) logLine("Initial administrator setup token: " + token.value());

    app.webFiles = &http::embeddedWebFiles();
    http::Handler handler = routes(app);

    logLine("palisor listening on http://" + cfg.ListenAddr);
    Error failure = http::serve(cfg.ListenAddr, std::move(handler));
    fatal(failure.message);
}
