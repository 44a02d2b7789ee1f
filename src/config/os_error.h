#pragma once
// File-system failures described the way the service reports them: the operation, the path and
// the system's reason in lower case ("open /etc/x: permission denied").
#include <string>
#include <string_view>

#include "util/result.h"

// The system's reason for an errno value, first letter in lower case ("no such file or directory").
std::string osDescription(int err);

// "<op> <path>: <reason>"
Error pathError(std::string_view op, std::string_view path, int err);

// "<op> <from> <to>: <reason>", for operations on two paths such as rename.
Error linkError(std::string_view op, std::string_view from, std::string_view to, int err);
