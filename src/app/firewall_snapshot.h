#pragma once
// The bridge from the shared application state to the firewall layer: each request copies what
// its commands need under the read lock, then runs them with no lock held.
#include <string>

#include "app/app_state.h"
#include "firewall/firewall.h"

// A private copy of the configuration (connections included) and the program runner.
firewall::Firewall firewallSnapshot(const App& a);

// The configured default table, read under the read lock.
std::string defaultTable(const App& a);
