#pragma once
// Lexical path handling: no file-system access, "/" as the only separator.
#include <string>
#include <string_view>

// Shortest equivalent path: doubled slashes and "." elements removed, ".." resolved against the
// element before it (and dropped at the root), no trailing slash; "." for an empty result.
std::string cleanPath(std::string_view path);

// Everything but the last element, cleaned ("." when there is no slash).
std::string dirName(std::string_view path);
