/*
 * Declares the health and configuration endpoints, both answering only GET.
 */
#pragma once
#include "app/app_state.h"
#include "http/message.h"

http::Task handleHealth(App& a, http::Request& r, http::Response& w);
http::Task handleConfig(App& a, http::Request& r, http::Response& w);
