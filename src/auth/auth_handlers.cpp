/*
 * Answers each of the five account endpoints with status 501 and a JSON error body, whatever the
 * method, path or body of the request.
 */
#include "auth/auth_handlers.h"

#include "app/json_io.h"

// Placeholders until the account endpoints land.
http::Task handleAuthStatus(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
http::Task handleAuthSetup(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
http::Task handleAuthLogin(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
http::Task handleAuthMe(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
http::Task handleAuthLogout(App&, http::Request&, http::Response& w) { writeError(w, 501, "not implemented"); co_return; }
Result<std::string> prepareBootstrap(App&) { return std::string(); }
