/*
 * Builds the lower-case, path-prefixed messages reported for failed system calls.
 */
#include "config/os_error.h"

#include <string.h>

std::string osDescription(int err) {
    // strerrordesc_np is thread-safe and ignores the locale, unlike strerror.
    const char* text = strerrordesc_np(err);
    // An errno value with no description gives "errno <n>".
    std::string out = text ? text : "errno " + std::to_string(err);
    // Only an ASCII capital first letter is lowered, so "Permission denied" becomes "permission
    // denied".
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out;
}

Error pathError(std::string_view op, std::string_view path, int err) {
    std::string m(op);
    m += ' ';
    m += path;
    m += ": ";
    m += osDescription(err);
    return Error{std::move(m)};
}

Error linkError(std::string_view op, std::string_view from, std::string_view to, int err) {
    std::string m(op);
    m += ' ';
    m += from;
    m += ' ';
    m += to;
    m += ": ";
    m += osDescription(err);
    return Error{std::move(m)};
}
