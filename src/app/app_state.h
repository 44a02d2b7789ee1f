#pragma once
// The one application state that every handler shares, and its lock.
//
// Locking rules: `mu` guards config, sessions and loginFails. It is never held across a
// co_await, never while a firewall command or bcrypt runs, and never taken twice by one thread.
// configPath, webFiles, listen_addr, allowed_hosts and cookie_secure never change after start-up.
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config/config.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace http { class StaticFiles; }
namespace firewall { class ProgramRunner; }
namespace auth { class PasswordHasher; }

struct AuthSession {
    std::string Username;
    std::string CSRFToken;
    Instant ExpiresAt;
};

using SaveConfigFn = std::function<Status(const std::string& path, const Config& cfg)>;

struct App {
    mutable std::shared_mutex mu;
    Config config;
    std::string configPath;
    const http::StaticFiles* webFiles = nullptr;
    std::map<std::string, AuthSession> sessions;
    std::map<std::string, std::vector<Instant>> loginFails;

    // Seams to the outside world; tests replace them.
    const Clock* clock = nullptr;
    RandomSource* random = nullptr;
    SaveConfigFn save;
    std::shared_ptr<firewall::ProgramRunner> programs;
    std::shared_ptr<auth::PasswordHasher> hasher;
};

// Validates cfg and makes the state with the system clock, random source and saveConfig.
// programs and hasher are set by the caller (main, or a test).
Result<std::unique_ptr<App>> newApp(const Config& cfg, const std::string& path);
