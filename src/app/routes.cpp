/*
 * Builds the single request handler. Each endpoint is bound to the shared App and registered on
 * one router. The router is then wrapped in the sign-in gate, and that in the guards, so a request
 * passes the guards, then the gate, then the router.
 */
#include "app/routes.h"

#include <functional>
#include <memory>

#include "app/guards.h"
#include "app/health_config.h"
#include "app/rule_mutation_handler.h"
#include "app/rules_handler.h"
#include "app/target_handlers.h"
#include "auth/auth_handlers.h"
#include "auth/gate.h"
#include "http/router.h"
#include "http/static_files.h"

namespace {

using AppHandler = http::Task (*)(App&, http::Request&, http::Response&);

// bind_front keeps only a reference to `a`, so the App must outlive every handler that routes
// returns.
http::Handler bind(App& a, AppHandler handler) { return std::bind_front(handler, std::ref(a)); }

http::Task serveWebFiles(App& a, http::Request& r, http::Response& w) {
    http::serveStaticFile(*a.webFiles, r, w);
    co_return;
}

http::Task serveRouter(std::shared_ptr<const http::Router> router, http::Request& r, http::Response& w) {
    co_await router->serve(r, w);
}

}  // namespace

http::Handler routes(App& a) {
    auto router = std::make_shared<http::Router>();
    router->handle("/api/health", bind(a, handleHealth));
    router->handle("/api/auth/status", bind(a, handleAuthStatus));
    router->handle("/api/auth/setup", bind(a, handleAuthSetup));
    router->handle("/api/auth/login", bind(a, handleAuthLogin));
    router->handle("/api/auth/me", bind(a, handleAuthMe));
    router->handle("/api/auth/logout", bind(a, handleAuthLogout));
    router->handle("/api/config", bind(a, handleConfig));
    router->handle("/api/targets", bind(a, handleTargets));
    // handleTarget reads the id from whatever follows this prefix, and answers 404 when that part
    // is empty or holds a slash.
    router->handle("/api/targets/", bind(a, handleTarget));
    router->handle("/api/rules", bind(a, handleRules));
    router->handle("/api/rules/", bind(a, handleRuleMutation));
    router->handle("/", bind(a, serveWebFiles));
    // The router sits behind a shared_ptr to const, so every copy of the handler uses this one
    // router, and it is not changed after this point.
    http::Handler dispatch = std::bind_front(&serveRouter, std::shared_ptr<const http::Router>(router));
    return securityHeaders(a, authentication(a, std::move(dispatch)));
}
