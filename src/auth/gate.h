#pragma once
// The sign-in gate in front of the API.
#include "app/app_state.h"
#include "http/message.h"

http::Handler authentication(App& a, http::Handler next);
