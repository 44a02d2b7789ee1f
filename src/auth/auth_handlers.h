#pragma once
// The account endpoints under /api/auth/ and the start-up step that makes the setup token.
// None of them writes to the log: passwords, tokens and hashes never leave through it.
#include <string>

#include "app/app_state.h"
#include "http/message.h"

http::Task handleAuthStatus(App& a, http::Request& r, http::Response& w);
http::Task handleAuthSetup(App& a, http::Request& r, http::Response& w);
http::Task handleAuthLogin(App& a, http::Request& r, http::Response& w);
http::Task handleAuthMe(App& a, http::Request& r, http::Response& w);
http::Task handleAuthLogout(App& a, http::Request& r, http::Response& w);

// While no account exists: makes a new setup token, saves its hash (replacing the previous
// one) and gives the token for start-up to log. Gives empty text when an account exists.
// Holds the write side of a.mu throughout.
Result<std::string> prepareBootstrap(App& a);
