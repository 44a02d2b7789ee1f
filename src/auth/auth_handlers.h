#pragma once
#include "app/app_state.h"
#include "http/message.h"

http::Task handleAuthStatus(App& a, http::Request& r, http::Response& w);
http::Task handleAuthSetup(App& a, http::Request& r, http::Response& w);
http::Task handleAuthLogin(App& a, http::Request& r, http::Response& w);
http::Task handleAuthMe(App& a, http::Request& r, http::Response& w);
http::Task handleAuthLogout(App& a, http::Request& r, http::Response& w);

// Makes and saves a new setup token while no account exists; empty when one exists.
Result<std::string> prepareBootstrap(App& a);
