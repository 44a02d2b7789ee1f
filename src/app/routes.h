#pragma once
#include "app/app_state.h"
#include "http/message.h"

// The whole request handler: guards around the sign-in gate around the router.
http::Handler routes(App& a);
