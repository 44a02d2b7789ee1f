/*
 * Declares the handlers for the target list and for a single target.
 */
#pragma once
#include "app/app_state.h"
#include "http/message.h"

http::Task handleTargets(App& a, http::Request& r, http::Response& w);
http::Task handleTarget(App& a, http::Request& r, http::Response& w);
