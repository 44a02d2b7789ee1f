/*
 * Declares the rule-listing endpoint, which answers only GET.
 */
#pragma once
#include "app/app_state.h"
#include "http/message.h"

http::Task handleRules(App& a, http::Request& r, http::Response& w);
