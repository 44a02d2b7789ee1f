#pragma once
// Checks of the configuration record and of saved hosts; pure functions.
#include <string_view>

#include "config/config_types.h"
#include "util/result.h"

// The first failing check, in a fixed order, or nothing.
Status validateConfig(const Config& cfg);
// The first failing check of one saved host, without a prefix.
Status validateConnection(const Connection& connection);

// An extra name accepted in the Host header: an IPv4 literal (brackets allowed) or a plain name.
bool safeAllowedHost(std::string_view host);
// A program name: no space at all, or an absolute path; never NUL, CR or LF.
bool validBinary(std::string_view value);
// The administrator's user name.
bool validUsername(std::string_view username);
// One of filter, nat, mangle, raw, security (exact, case-sensitive).
bool validTable(std::string_view table);
