/*
 * Builds the shared state only from a configuration that validates, with the system clock, random
 * source and saveConfig as defaults.
 */
#include "app/app_state.h"

Result<std::unique_ptr<App>> newApp(const Config& cfg, const std::string& path) {
    if (Status s = validateConfig(cfg)) return *s;
    static const SystemClock systemClock;
    auto a = std::make_unique<App>();
    a->config = cfg;
    a->configPath = path;
    a->clock = &systemClock;
    a->random = &systemRandom();
    a->save = saveConfig;
    return a;
}
